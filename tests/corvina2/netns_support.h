// Helpers of the tests that run real DHCP clients in network namespaces:
// bounded commands, lease-logging client scripts and their log.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace netns {

// Runs a command to its end (bounded); its exit code, or -1 when it could not
// run or ran over the deadline.
inline int run(const QString &program, const QStringList &args, QByteArray *output = nullptr, int timeoutMs = 10000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline bool writeScript(const QString &path, const QByteArray &body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Key=value fields of the lease-log lines whose first word is `event`.
inline QList<QMap<QString, QString>> events(const QString &logPath, const QString &event) {
    QList<QMap<QString, QString>> found;
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.first() != event)
            continue;
        QMap<QString, QString> fields;
        for (const QString &w : words.mid(1)) {
            const int eq = w.indexOf('=');
            if (eq > 0)
                fields.insert(w.left(eq), w.mid(eq + 1));
        }
        found.append(fields);
    }
    return found;
}

// Two network namespaces of this test joined by a veth pair: the server end
// holds an address, the client end none. Names carry the process id so that
// parallel runs do not meet; remove() (also on failure) deletes both.
struct NamespacePair {
    QString serverNs, clientNs, serverIf, clientIf;
    bool made = false;

    static int ip(const QStringList &args, QByteArray *out = nullptr) { return run("ip", args, out); }

    // "" on success, else what failed. `beforeLink`, when given, runs right
    // after the server's namespace is made and before the veth pair, so that
    // what it adds comes first in the namespace's interface list.
    QString create(const QString &tag, const QString &serverCidr,
                   const std::function<QString(const QString &serverNs)> &beforeLink = {}) {
        const qint64 pid = QCoreApplication::applicationPid();
        serverNs = QString("corv%1S%2").arg(tag).arg(pid);
        clientNs = QString("corv%1C%2").arg(tag).arg(pid);
        serverIf = QString("c%1s%2").arg(tag).arg(pid);
        clientIf = QString("c%1c%2").arg(tag).arg(pid);
        if (ip({"netns", "add", serverNs}) != 0)
            return "ip netns add " + serverNs;
        made = true;
        if (ip({"netns", "add", clientNs}) != 0)
            return "ip netns add " + clientNs;
        if (beforeLink) {
            const QString failed = beforeLink(serverNs);
            if (!failed.isEmpty())
                return failed;
        }
        const QList<QStringList> steps = {
            {"-n", serverNs, "link", "add", serverIf, "type", "veth", "peer", "name", clientIf, "netns", clientNs},
            {"-n", serverNs, "addr", "add", serverCidr, "dev", serverIf},
            {"-n", serverNs, "link", "set", "lo", "up"},
            {"-n", serverNs, "link", "set", serverIf, "up"},
            {"-n", clientNs, "link", "set", "lo", "up"},
            {"-n", clientNs, "link", "set", clientIf, "up"},
        };
        for (const QStringList &step : steps) {
            if (ip(step) != 0)
                return "ip " + step.join(' ');
        }
        return QString();
    }

    bool serverCarrier() const {
        QByteArray out;
        ip({"-n", serverNs, "link", "show", serverIf}, &out);
        return out.contains("LOWER_UP");
    }

    QStringList inServer(const QStringList &command) const { return QStringList{"netns", "exec", serverNs} + command; }
    QStringList inClient(const QStringList &command) const { return QStringList{"netns", "exec", clientNs} + command; }

    void remove() {
        if (!made)
            return;
        ip({"netns", "del", serverNs});
        ip({"netns", "del", clientNs});
        made = false;
    }
};

// The lease-logging script for udhcpc; with `configure` it also puts the
// leased address on the interface (needed for a unicast renew).
inline bool writeUdhcpcScript(const QString &path, const QString &log, bool configure) {
    QByteArray body = "#!/bin/sh\n"
                      "echo \"$1 ip=$ip subnet=$subnet router=$router serverid=$serverid lease=$lease\" >> " +
                      log.toUtf8() + "\n";
    if (configure)
        body += "[ \"$1\" = bound ] && ip addr add \"$ip/24\" dev \"$interface\"\n";
    body += "exit 0\n";
    return writeScript(path, body);
}

} // namespace netns
