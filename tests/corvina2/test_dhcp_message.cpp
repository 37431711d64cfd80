// The DHCP server's decisions, without sockets: which datagrams get an
// answer, which address, the reply's bytes and where it is sent.
#include "corvina2/dhcp_message.h"
#include "dhcp_request_builder.h"

#include <QtTest>

#include <cstring>

using namespace dhcptest;

Q_DECLARE_METATYPE(dhcptest::Request)

namespace {

constexpr uint32_t kServer = ip(192, 168, 137, 1);
constexpr uint32_t kMask = ip(255, 255, 255, 0);
constexpr uint32_t kBroadcast = ip(255, 255, 255, 255);
const char kHost[] = "Pellandor-PC";

Bytes mac(uint8_t last) { return {0x02, 0x00, 0x00, 0x00, 0x00, last}; }

// The reply exactly as the wire format lays it out, built field by field
// from the request.
std::array<uint8_t, 268> expectedReply(const Bytes &req, uint8_t type, uint32_t ciaddr, uint32_t yiaddr,
                                       bool relayed) {
    std::array<uint8_t, 268> r{};
    r[0] = 2;
    r[1] = req[1];
    r[2] = req[2];
    std::memcpy(&r[4], &req[4], 4);
    r[10] = uint8_t(req[10] | (relayed ? 0x80 : 0));
    r[11] = req[11];
    Bytes tmp(4);
    auto at = [&r](std::size_t o, uint32_t v) {
        r[o] = uint8_t(v >> 24);
        r[o + 1] = uint8_t(v >> 16);
        r[o + 2] = uint8_t(v >> 8);
        r[o + 3] = uint8_t(v);
    };
    at(12, ciaddr);
    at(16, yiaddr);
    std::memcpy(&r[24], &req[24], 4);
    std::memcpy(&r[28], &req[28], 16);
    const char name[] = "DHCPLite DHCP server";
    std::memcpy(&r[44], name, sizeof name - 1);
    const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63};
    std::memcpy(&r[236], cookie, 4);
    const uint8_t head[] = {53, 1, type, 51, 4, 0, 0, 0x0e, 0x10, 1, 4};
    std::memcpy(&r[240], head, sizeof head);
    at(251, kMask);
    r[255] = 3;
    r[256] = 4;
    at(257, kServer);
    r[261] = 54;
    r[262] = 4;
    at(263, kServer);
    r[267] = 255;
    if (type == 6)
        std::memset(&r[243], 0, 12);
    return r;
}

} // namespace

class TestDhcpMessage : public QObject {
    Q_OBJECT

    DhcpServerFacts facts;
    DhcpPool pool;
    LeaseTable table;
    uint32_t lastOffered = 0;

    std::optional<DhcpReply> handle(const Request &r) {
        const Bytes b = r.build();
        return handle(b);
    }
    std::optional<DhcpReply> handle(const Bytes &b) {
        return HandleClientMessage(b.data(), b.size(), table, facts, pool, lastOffered);
    }
    // A DISCOVER from a new client and the address it is offered (0: none).
    uint32_t discover(Request r) {
        r.type = 1;
        const auto reply = handle(r);
        return reply ? get32(reply->bytes.data() + 16) : 0;
    }
    static uint8_t typeOf(const DhcpReply &reply) { return reply.bytes[242]; }

private slots:
    void init() {
        facts = DhcpServerFacts{kHost, kServer, kMask};
        pool = ComputePool(kServer, kMask);
        QVERIFY(CreateLeaseTable(table, kServer));
        lastOffered = 0;  // the shared "last offered" state starts empty for every case
    }

    void poolBounds_data() {
        QTest::addColumn<uint32_t>("address");
        QTest::addColumn<uint32_t>("mask");
        QTest::addColumn<uint32_t>("first");
        QTest::addColumn<uint32_t>("last");
        QTest::newRow("/24") << kServer << kMask << ip(192, 168, 137, 2) << ip(192, 168, 137, 254);
        QTest::newRow("/16") << ip(10, 5, 7, 9) << ip(255, 255, 0, 0) << ip(10, 5, 0, 2) << ip(10, 5, 255, 254);
        QTest::newRow("/30") << ip(10, 0, 0, 1) << ip(255, 255, 255, 252) << ip(10, 0, 0, 2) << ip(10, 0, 0, 2);
    }
    void poolBounds() {
        QFETCH(uint32_t, address);
        QFETCH(uint32_t, mask);
        QFETCH(uint32_t, first);
        QFETCH(uint32_t, last);
        const DhcpPool p = ComputePool(address, mask);
        QCOMPARE(p.first, first);
        QCOMPARE(p.last, last);
    }

    void noReply_data() {
        QTest::addColumn<Bytes>("datagram");
        Request ok;
        const Bytes good = ok.build();

        QTest::newRow("empty") << Bytes{};
        QTest::newRow("one byte") << Bytes{1};
        QTest::newRow("header only, 240 bytes") << Bytes(good.begin(), good.begin() + 240);
        QTest::newRow("cut inside the message type") << Bytes(good.begin(), good.begin() + 242);
        Request reply = ok;
        reply.op = 2;
        QTest::newRow("op 2") << reply.build();
        Bytes badCookie = good;
        badCookie[239] = 0x64;
        QTest::newRow("wrong cookie") << badCookie;
        Request noType = ok;
        noType.type.reset();
        QTest::newRow("no message type") << noType.build();
        Request t0 = ok;
        t0.type = 0;
        QTest::newRow("type 0") << t0.build();
        Request t9 = ok;
        t9.type = 9;
        QTest::newRow("type 9") << t9.build();
        Request longType = ok;
        longType.type.reset();
        longType.extraOptions = {53, 2, 1, 1};
        QTest::newRow("type of length 2") << longType.build();
        Request afterEnd = ok;
        afterEnd.type.reset();
        afterEnd.extraOptions = {255, 53, 1, 1};
        QTest::newRow("type after the end option") << afterEnd.build();
        Request overrun = ok;
        overrun.type.reset();
        overrun.end = false;
        overrun.extraOptions = {53, 200, 1};
        QTest::newRow("type value past the datagram") << overrun.build();
        Request firstCounts = ok;
        firstCounts.type = 1;
        firstCounts.extraOptions = {53, 1, 9};
        QTest::newRow("first message type counts") << firstCounts.build();
        for (uint8_t t : {4, 5, 6, 7, 8}) {
            Request other = ok;
            other.type = t;
            QTest::newRow(qPrintable(QString("type %1").arg(t))) << other.build();
        }
        Request own = ok;
        own.hostName = "PELLANDOR-pc";
        QTest::newRow("own host name, other case") << own.build();
        Request ownNul = ok;
        ownNul.hostName = std::string("pellandor-pc\0junk", 17);
        QTest::newRow("own host name up to its zero byte") << ownNul.build();
        Request bare = ok;
        bare.type = 3;
        QTest::newRow("REQUEST without server id, address or ciaddr") << bare.build();
    }
    void noReply() {
        QFETCH(Bytes, datagram);
        QVERIFY(!handle(datagram));
        QCOMPARE(table.size(), std::size_t(1));
        QCOMPARE(lastOffered, 0u);
    }

    void hostNameCheckNeedsAName() {
        Request r;
        r.hostName = "";
        facts.hostName = "";
        QVERIFY(handle(r));  // an empty name on both sides is not "this PC"
        Request other;
        other.chaddr = mac(9);
        other.hostName = "phone";
        facts.hostName = kHost;
        QVERIFY(handle(other));
    }

    void offerBytesAndDestination() {
        Request r;
        r.flags = 0x8000;
        const Bytes req = r.build();
        const auto reply = handle(req);
        QVERIFY(reply);
        QCOMPARE(reply->bytes, expectedReply(req, 2, 0, ip(192, 168, 137, 2), false));
        QCOMPARE(reply->destination, kBroadcast);
        QCOMPARE(reply->port, uint16_t(68));
        QCOMPARE(lastOffered, ip(192, 168, 137, 2));
        QCOMPARE(table.size(), std::size_t(2));
    }

    void offersFollowOneAnother() {
        QCOMPARE(discover(Request{.chaddr = mac(1)}), ip(192, 168, 137, 2));
        QCOMPARE(discover(Request{.chaddr = mac(2)}), ip(192, 168, 137, 3));
        // The same client again: same address, no new row, and the last
        // offered address moves back to it.
        QCOMPARE(discover(Request{.chaddr = mac(1)}), ip(192, 168, 137, 2));
        QCOMPARE(table.size(), std::size_t(3));
        QCOMPARE(lastOffered, ip(192, 168, 137, 2));
        QCOMPARE(discover(Request{.chaddr = mac(3)}), ip(192, 168, 137, 3 + 1));
    }

    void clientKey() {
        Request a{.chaddr = mac(1)};
        a.clientId = Bytes{1, 0xaa, 0xbb};
        QCOMPARE(discover(a), ip(192, 168, 137, 2));
        Request sameIdOtherMac = a;
        sameIdOtherMac.chaddr = mac(7);
        QCOMPARE(discover(sameIdOtherMac), ip(192, 168, 137, 2));
        Request sameMacOtherId = a;
        sameMacOtherId.clientId = Bytes{1, 0xaa, 0xbc};
        QCOMPARE(discover(sameMacOtherId), ip(192, 168, 137, 3));
        Request sameMacNoId{.chaddr = mac(1)};
        QCOMPARE(discover(sameMacNoId), ip(192, 168, 137, 4));
    }

    void emptyClientIdIsNeverKnown() {
        Request r;
        r.clientId = Bytes{};
        QCOMPARE(discover(r), ip(192, 168, 137, 2));
        QCOMPARE(discover(r), ip(192, 168, 137, 3));
        Request req = r;
        req.type = 3;
        req.serverId = kServer;
        const auto nak = handle(req);
        QVERIFY(nak);
        QCOMPARE(typeOf(*nak), uint8_t(6));
    }

    void serverAddressIsPassedOver() {
        facts.address = ip(192, 168, 137, 2);
        pool = ComputePool(facts.address, kMask);
        QVERIFY(CreateLeaseTable(table, facts.address));
        QCOMPARE(discover(Request{.chaddr = mac(1)}), ip(192, 168, 137, 3));
    }

    void wrapsAroundPastHeldAddresses() {
        // Hold .2, .3 and .5; the last offer was .253.
        for (uint8_t last : {2, 3, 5}) {
            QVERIFY(AppendLease(table, LeaseEntry{ip(192, 168, 137, last), mac(last)}));
        }
        lastOffered = ip(192, 168, 137, 253);
        QCOMPARE(discover(Request{.chaddr = mac(100)}), ip(192, 168, 137, 254));
        QCOMPARE(discover(Request{.chaddr = mac(101)}), ip(192, 168, 137, 4));
        QCOMPARE(discover(Request{.chaddr = mac(102)}), ip(192, 168, 137, 6));
    }

    void lastOfferedFromAnotherSubnetStartsThePool() {
        lastOffered = ip(10, 0, 0, 7);  // left by a server on another subnet
        QCOMPARE(discover(Request{.chaddr = mac(1)}), ip(192, 168, 137, 2));
    }

    void exhaustedPool() {
        for (int i = 0; i < 253; ++i) {
            Request r;
            r.clientId = Bytes{1, uint8_t(i), uint8_t(i >> 8)};
            QCOMPARE(discover(r), ip(192, 168, 137, uint8_t(2 + i)));
        }
        Request newcomer;
        newcomer.clientId = Bytes{9, 9};
        QVERIFY(!handle(newcomer));
        QCOMPARE(table.size(), std::size_t(254));
        Request known;
        known.clientId = Bytes{1, 100, 0};
        QCOMPARE(discover(known), ip(192, 168, 137, 102));
    }

    void tinyPoolHasNothingToOffer() {
        pool = ComputePool(kServer, ip(255, 255, 255, 255));
        QVERIFY(!handle(Request{}));
    }

    void request_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("knownClient");
        QTest::addColumn<int>("type");  // 0: no reply
        QTest::addColumn<uint32_t>("destination");

        const uint32_t lease = ip(192, 168, 137, 2);
        const uint32_t other = ip(192, 168, 137, 9);
        auto req = [](std::optional<uint32_t> serverId, std::optional<uint32_t> requested, uint32_t ciaddr) {
            Request r;
            r.type = 3;
            r.serverId = serverId;
            r.requested = requested;
            r.ciaddr = ciaddr;
            return r;
        };
        QTest::newRow("our server id, known, other address")
            << req(kServer, other, 0) << true << 5 << kBroadcast;
        QTest::newRow("our server id, unknown client") << req(kServer, lease, 0) << false << 6 << kBroadcast;
        QTest::newRow("no server id, requested = lease") << req({}, lease, 0) << true << 5 << kBroadcast;
        QTest::newRow("no server id, requested other") << req({}, other, 0) << true << 6 << kBroadcast;
        QTest::newRow("no server id, unknown") << req({}, lease, 0) << false << 6 << kBroadcast;
        QTest::newRow("renew: ciaddr = lease, unicast") << req({}, {}, lease) << true << 5 << lease;
        QTest::newRow("renew: ciaddr other") << req({}, {}, other) << true << 6 << kBroadcast;
        QTest::newRow("another server's id, requested = lease")
            << req(ip(192, 168, 1, 1), lease, 0) << true << 5 << kBroadcast;
        QTest::newRow("another server's id, no address") << req(ip(192, 168, 1, 1), {}, 0) << true << 0 << 0u;
        Request shortServerId = req({}, {}, 0);
        shortServerId.extraOptions = {54, 3, 192, 168, 137};
        QTest::newRow("server id of length 3 is absent") << shortServerId << true << 0 << 0u;
        Request yiaddrHint = req({}, lease, 0);
        yiaddrHint.yiaddr = lease;
        QTest::newRow("ACK to the request's your-address") << yiaddrHint << true << 5 << lease;
        Request yiaddrBroadcast = yiaddrHint;
        yiaddrBroadcast.flags = 0x8000;
        QTest::newRow("broadcast bit wins over your-address") << yiaddrBroadcast << true << 5 << kBroadcast;
    }
    void request() {
        QFETCH(Request, request);
        QFETCH(bool, knownClient);
        QFETCH(int, type);
        QFETCH(uint32_t, destination);
        if (knownClient)
            QCOMPARE(discover(Request{}), ip(192, 168, 137, 2));
        const std::size_t rows = table.size();
        const uint32_t offeredBefore = lastOffered;
        const auto reply = handle(request);
        QCOMPARE(table.size(), rows);  // a REQUEST never changes the table
        QCOMPARE(lastOffered, offeredBefore);
        if (type == 0) {
            QVERIFY(!reply);
            return;
        }
        QVERIFY(reply);
        QCOMPARE(int(typeOf(*reply)), type);
        QCOMPARE(reply->destination, destination);
        QCOMPARE(reply->port, uint16_t(68));
    }

    void ackBytes() {
        QCOMPARE(discover(Request{}), ip(192, 168, 137, 2));
        Request r;
        r.type = 3;
        r.serverId = kServer;
        r.requested = ip(192, 168, 137, 9);
        const Bytes req = r.build();
        const auto reply = handle(req);
        QVERIFY(reply);
        QCOMPARE(reply->bytes, expectedReply(req, 5, ip(192, 168, 137, 2), ip(192, 168, 137, 2), false));
    }

    void nakBytes() {
        Request r;
        r.type = 3;
        r.serverId = kServer;
        r.ciaddr = ip(192, 168, 137, 50);
        r.yiaddr = ip(192, 168, 137, 51);
        const Bytes req = r.build();
        const auto reply = handle(req);
        QVERIFY(reply);
        QCOMPARE(reply->bytes, expectedReply(req, 6, 0, 0, false));
        QCOMPARE(reply->destination, kBroadcast);  // a NAK is broadcast even to a configured client
    }

    void relayed_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("DISCOVER") << 1;
        QTest::newRow("REQUEST, NAK") << 3;
    }
    void relayed() {
        QFETCH(int, type);
        Request r;
        r.type = uint8_t(type);
        r.serverId = kServer;
        r.giaddr = ip(10, 1, 2, 3);
        r.ciaddr = ip(192, 168, 137, 77);
        const Bytes req = r.build();
        const auto reply = handle(req);
        QVERIFY(reply);
        QCOMPARE(reply->destination, ip(10, 1, 2, 3));
        QCOMPARE(reply->port, uint16_t(67));  // the relay agent's server port
        QVERIFY(reply->bytes[10] & 0x80);
        QCOMPARE(get32(reply->bytes.data() + 24), ip(10, 1, 2, 3));
        if (type == 1)
            QCOMPARE(reply->bytes, expectedReply(req, 2, 0, ip(192, 168, 137, 2), true));
    }

    void offerDestination_data() {
        QTest::addColumn<uint32_t>("ciaddr");
        QTest::addColumn<uint32_t>("yiaddr");
        QTest::addColumn<uint16_t>("flags");
        QTest::addColumn<uint32_t>("destination");
        const uint32_t a = ip(192, 168, 137, 40);
        const uint32_t b = ip(192, 168, 137, 41);
        QTest::newRow("nothing known: broadcast") << 0u << 0u << uint16_t(0) << kBroadcast;
        QTest::newRow("client address") << a << b << uint16_t(0x8000) << a;
        QTest::newRow("your-address, broadcast bit clear") << 0u << b << uint16_t(0) << b;
        QTest::newRow("your-address, broadcast bit set") << 0u << b << uint16_t(0x8000) << kBroadcast;
    }
    void offerDestination() {
        QFETCH(uint32_t, ciaddr);
        QFETCH(uint32_t, yiaddr);
        QFETCH(uint16_t, flags);
        QFETCH(uint32_t, destination);
        Request r;
        r.ciaddr = ciaddr;
        r.yiaddr = yiaddr;
        r.flags = flags;
        const auto reply = handle(r);
        QVERIFY(reply);
        QCOMPARE(reply->destination, destination);
        QCOMPARE(reply->bytes[10], uint8_t(flags >> 8));  // flags copied unchanged
    }

    void optionWalk() {
        const Bytes padded = [] {
            Request r;
            r.extraOptions = {0, 0, 0, 99, 2, 7, 7};
            return r.build();
        }();
        const auto type = FindOption(padded.data(), padded.size(), 53);
        QVERIFY(type);
        QCOMPARE(type->length, std::size_t(1));
        QCOMPARE(type->value[0], uint8_t(1));
        QVERIFY(!FindOption(padded.data(), padded.size(), 61));
        // A length byte that would lie beyond the datagram ends the walk.
        Bytes cut(padded.begin(), padded.begin() + 244);  // ... 0 0 0 99
        QVERIFY(!FindOption(cut.data(), cut.size(), 99));
        QVERIFY(!FindOption(cut.data(), cut.size(), 53));
        Bytes exact(padded.begin(), padded.begin() + 247);  // 99's value ends exactly at the end
        const auto whole = FindOption(exact.data(), exact.size(), 99);
        QVERIFY(whole);
        QCOMPARE(whole->length, std::size_t(2));
    }

    void leaseLookup() {
        const uint8_t k1[] = {1, 2, 3};
        QCOMPARE(FindLeaseIndex(table, k1, 0), -1);  // the server's own row has no key
        QVERIFY(AppendLease(table, LeaseEntry{ip(192, 168, 137, 2), Bytes(k1, k1 + 3)}));
        QCOMPARE(FindLeaseIndex(table, k1, 3), 1);
        QCOMPARE(FindLeaseIndex(table, k1, 2), -1);  // same prefix, other length
        QVERIFY(!MatchClientId(table[0], k1, 0));
    }
};

QTEST_APPLESS_MAIN(TestDhcpMessage)
#include "test_dhcp_message.moc"
