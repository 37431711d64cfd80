#include "app/base/enumerated.h"
#include "app/base/file_format.h"
#include "app/base/media_type.h"
#include "app/base/transfer_state.h"
#include "app/base/transfer_type.h"

#include <QHash>
#include <QSet>
#include <QtTest>

#include <map>
#include <memory>
#include <unordered_set>

namespace {

// Another enumeration built the way the backup and downloader build theirs.
class Colour : public Enumerated {
public:
    explicit Colour(QString value) : Enumerated(std::move(value)) {}
};

// A subclass of a concrete enumeration is a different class too.
class SpecialState : public TransferState {
public:
    explicit SpecialState(QString value) : TransferState(std::move(value)) {}
};

std::unique_ptr<Enumerated> make(const QString &kind, const QString &text) {
    if (kind == QLatin1String("state")) {
        return std::make_unique<TransferState>(text);
    }
    if (kind == QLatin1String("type")) {
        return std::make_unique<TransferType>(text);
    }
    if (kind == QLatin1String("special")) {
        return std::make_unique<SpecialState>(text);
    }
    return std::make_unique<Colour>(text);
}

} // namespace

class TestValueTypes : public QObject {
    Q_OBJECT
private slots:
    void wireStrings() {
        QCOMPARE(TransferState::waiting.value(), QStringLiteral("waiting"));
        QCOMPARE(TransferState::transfering.value(), QStringLiteral("transfering"));
        QCOMPARE(TransferState::finished.value(), QStringLiteral("finished"));
        QCOMPARE(TransferState::failure.value(), QStringLiteral("failure"));
        QCOMPARE(TransferState::cancelled.value(), QStringLiteral("cancelled"));
        QCOMPARE(TransferType::send.value(), QStringLiteral("send"));
        QCOMPARE(TransferType::receive.value(), QStringLiteral("receive"));
    }

    // Equality needs exactly the same class and the same text.
    void equality_data() {
        QTest::addColumn<QString>("kindA");
        QTest::addColumn<QString>("textA");
        QTest::addColumn<QString>("kindB");
        QTest::addColumn<QString>("textB");
        QTest::addColumn<bool>("equal");

        QTest::newRow("same class, same text") << "state" << "finished" << "state" << "finished" << true;
        QTest::newRow("same class, other text") << "state" << "finished" << "state" << "failure" << false;
        QTest::newRow("texts differ in case") << "state" << "Finished" << "state" << "finished" << false;
        QTest::newRow("state vs type, same text") << "state" << "send" << "type" << "send" << false;
        QTest::newRow("type vs state, same text") << "type" << "send" << "state" << "send" << false;
        QTest::newRow("state vs unrelated enumeration") << "state" << "waiting" << "colour" << "waiting" << false;
        QTest::newRow("state vs its subclass") << "state" << "waiting" << "special" << "waiting" << false;
        QTest::newRow("subclass vs itself") << "special" << "waiting" << "special" << "waiting" << true;
        QTest::newRow("empty texts") << "colour" << "" << "colour" << "" << true;
    }
    void equality() {
        QFETCH(QString, kindA);
        QFETCH(QString, textA);
        QFETCH(QString, kindB);
        QFETCH(QString, textB);
        QFETCH(bool, equal);
        const auto a = make(kindA, textA);
        const auto b = make(kindB, textB);
        QCOMPARE(*a == *b, equal);
        QCOMPARE(*b == *a, equal);
        QCOMPARE(*a != *b, !equal);
        if (equal) {
            QCOMPARE(qHash(*a), qHash(*b)); // a hash must agree with equality
            QCOMPARE(a->compareTo(*b), 0);
        }
    }

    void textsOutsideTheKnownValuesAreKept() {
        const TransferState stored(QStringLiteral("transfering"));
        QVERIFY(stored == TransferState::transfering);

        const TransferState misspelt(QStringLiteral("transferring"));
        QCOMPARE(misspelt.value(), QStringLiteral("transferring"));
        for (const TransferState *known : {&TransferState::waiting, &TransferState::transfering,
                                           &TransferState::finished, &TransferState::failure,
                                           &TransferState::cancelled}) {
            QVERIFY(misspelt != *known);
        }
    }

    // Values of one class order by their texts' UTF-16 code units.
    void order_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");

        QTest::newRow("equal") << "waiting" << "waiting" << 0;
        QTest::newRow("first difference decides") << "failure" << "finished" << -1;
        QTest::newRow("later difference ignored after first") << "b" << "aZZZ" << 1;
        QTest::newRow("proper prefix sorts first") << "fin" << "finished" << -1;
        QTest::newRow("empty before anything") << "" << "a" << -1;
        QTest::newRow("upper case before lower") << "Waiting" << "waiting" << -1;
        // U+FFFF is one unit 0xFFFF; U+10000 is the pair D800 DC00.
        QTest::newRow("code units, not code points") << QString(QChar(0xFFFF))
                                                     << QString::fromUcs4(U"\U00010000") << 1;
    }
    void order() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const TransferState x(a);
        const TransferState y(b);
        const int c = x.compareTo(y);
        QCOMPARE((c > 0) - (c < 0), sign);
        const int r = y.compareTo(x);
        QCOMPARE((r > 0) - (r < 0), -sign);
        QCOMPARE(x < y, sign < 0);
        QCOMPARE(x > y, sign > 0);
        QCOMPARE(x <= y, sign <= 0);
    }

    void orderingAcrossClassesIsATypeError() {
        const TransferState state(QStringLiteral("send"));
        QVERIFY_THROWS_EXCEPTION(EnumeratedTypeError, state.compareTo(TransferType::send));
        QVERIFY_THROWS_EXCEPTION(EnumeratedTypeError, (void)(state < TransferType::send));
        QVERIFY_THROWS_EXCEPTION(EnumeratedTypeError, state.compareTo(SpecialState(QStringLiteral("send"))));
        QVERIFY(!(state == TransferType::send)); // equality never throws
    }

    void valuesWorkAsKeys() {
        QHash<TransferState, int> byState;
        byState.insert(TransferState::finished, 1);
        byState.insert(TransferState(QStringLiteral("finished")), 2);
        QCOMPARE(byState.size(), 1);
        QCOMPARE(byState.value(TransferState::finished), 2);

        std::map<TransferState, int> ordered;
        ordered.emplace(TransferState::waiting, 0);
        ordered.emplace(TransferState::cancelled, 1);
        ordered.emplace(TransferState::failure, 2);
        QCOMPARE(ordered.begin()->first, TransferState::cancelled);

        // One set holding values of different classes with the same text.
        std::unordered_set<std::reference_wrapper<const Enumerated>, EnumeratedHash, std::equal_to<const Enumerated>>
            mixed;
        const TransferState s(QStringLiteral("send"));
        mixed.insert(s);
        mixed.insert(TransferType::send);
        mixed.insert(TransferType::send);
        QCOMPARE(mixed.size(), size_t(2));
    }

    void mediaTypeWireStrings_data() {
        QTest::addColumn<MediaType>("type");
        QTest::addColumn<QString>("wire");
        QTest::newRow("app") << MediaType::app << "app";
        QTest::newRow("contact") << MediaType::contact << "contact";
        QTest::newRow("file") << MediaType::file << "file";
        QTest::newRow("music") << MediaType::music << "music";
        QTest::newRow("photo") << MediaType::photo << "photo";
        QTest::newRow("video") << MediaType::video << "video";
    }
    void mediaTypeWireStrings() {
        QFETCH(MediaType, type);
        QFETCH(QString, wire);
        QCOMPARE(MediaTypeExtension::stringValue(type), wire);
        QCOMPARE(MediaTypeExtension::parse(wire), std::optional<MediaType>(type));
        QCOMPARE(MediaTypeExtension::toString(type), QStringLiteral("MediaType.") + wire);
        QString printed;
        QDebug(&printed).nospace() << type;
        QCOMPARE(printed, QStringLiteral("MediaType.") + wire);
    }

    void mediaTypeParseRejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("capital letter") << "Photo";
        QTest::newRow("all caps") << "VIDEO";
        QTest::newRow("printable form") << "MediaType.photo";
        QTest::newRow("padded") << " photo";
        QTest::newRow("plural") << "photos";
        QTest::newRow("empty") << "";
        QTest::newRow("none") << QString();
    }
    void mediaTypeParseRejects() {
        QFETCH(QString, text);
        QCOMPARE(MediaTypeExtension::parse(text), std::nullopt);
    }

    void mediaTypeParseOfAnOptionalText() {
        QCOMPARE(MediaTypeExtension::parse(std::optional<QString>()), std::nullopt);
        QCOMPARE(MediaTypeExtension::parse(std::optional<QString>(QStringLiteral("music"))),
                 std::optional<MediaType>(MediaType::music));
        QCOMPARE(MediaTypeExtension::parse("contact"), std::optional<MediaType>(MediaType::contact));
    }

    // The usage events take the part behind the last dot of the printable form.
    void fileFormatTypeTextForms() {
        const QStringList names{QStringLiteral("unsupported"), QStringLiteral("contact"), QStringLiteral("photo"),
                                QStringLiteral("video"),       QStringLiteral("music"),   QStringLiteral("doc"),
                                QStringLiteral("xls"),         QStringLiteral("ppt"),     QStringLiteral("pdf"),
                                QStringLiteral("txt"),         QStringLiteral("wps"),     QStringLiteral("zip")};
        const auto &types = FileFormatTypeExtension::values();
        QCOMPARE(types.size(), names.size());
        for (qsizetype i = 0; i < types.size(); ++i) {
            const QString printable = FileFormatTypeExtension::toString(types[i]);
            QCOMPARE(printable, QStringLiteral("FileFormatType.") + names[i]);
            QCOMPARE(printable.mid(printable.lastIndexOf(QLatin1Char('.')) + 1), names[i]);
            QCOMPARE(FileFormatTypeExtension::name(types[i]), names[i]);
            QString printed;
            QDebug(&printed) << types[i];
            QCOMPARE(printed.trimmed(), printable);
        }
    }

    void fileFormatParse_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FileFormatType>("type");
        using T = FileFormatType;
        QTest::newRow("upper-case photo") << "Photo.JPG" << T::photo;
        QTest::newRow("mixed-case photo") << "a.HeIc" << T::photo;
        QTest::newRow("last extension counts") << "backup.tar.gz" << T::zip;
        QTest::newRow("oga is video before music") << "clip.oga" << T::video;
        QTest::newRow("spx is video before music") << "voice.spx" << T::video;
        QTest::newRow("ppt itself is not in the set") << "slides.ppt" << T::unsupported;
        QTest::newRow("pps neither") << "slides.pps" << T::unsupported;
        QTest::newRow("pptx is") << "slides.pptx" << T::ppt;
        QTest::newRow("no dot") << "README" << T::unsupported;
        QTest::newRow("only a leading dot") << ".vcf" << T::unsupported;
        QTest::newRow("leading dot and an extension") << ".hidden.vcf" << T::contact;
        QTest::newRow("trailing dot") << "song.mp3." << T::unsupported;
        QTest::newRow("dot only in a folder, backslash") << "C:\\photos.jpg\\notes" << T::unsupported;
        QTest::newRow("dot only in a folder, slash") << "/home/a.mp4/file" << T::unsupported;
        QTest::newRow("folder dot, file extension") << "D:\\x.zip\\song.flac" << T::music;
        QTest::newRow("mixed separators") << "C:\\a/b.c\\d.PDF" << T::pdf;
        QTest::newRow("contact x-vcard") << "people.x-vcard" << T::contact;
        QTest::newRow("video") << "C:\\Users\\me\\clip.MKV" << T::video;
        QTest::newRow("doc") << "cv.docx" << T::doc;
        QTest::newRow("xls") << "sums.xlsb" << T::xls;
        QTest::newRow("txt") << "main.cpp" << T::txt;
        QTest::newRow("the added source extension") << "tool.py" << T::txt;
        QTest::newRow("wps") << "sheet.et" << T::wps;
        QTest::newRow("zip") << "x.7z" << T::zip;
        QTest::newRow("unknown extension") << "disk.iso" << T::unsupported;
        QTest::newRow("empty") << "" << T::unsupported;
        QTest::newRow("ends in a separator") << "C:\\music.mp3\\" << T::unsupported;
    }
    void fileFormatParse() {
        QFETCH(QString, path);
        QFETCH(FileFormatType, type);
        QCOMPARE(FileFormat::parse(path).type, type);
    }

    void fileFormatExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::newRow("kept as written") << "C:\\a\\IMG.HEIC" << ".HEIC";
        QTest::newRow("trailing dot") << "name." << ".";
        QTest::newRow("leading dot only") << ".profile" << "";
        QTest::newRow("none") << "folder" << "";
        QTest::newRow("earlier component ignored") << "a.b/c" << "";
    }
    void fileFormatExtension() {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QCOMPARE(FileFormat::extension(path), extension);
    }

    void fileFormatTable() {
        const auto &all = FileFormat::all();
        QCOMPARE(all.size(), 12);
        const QList<FileFormatType> order{FileFormatType::contact, FileFormatType::photo, FileFormatType::video,
                                          FileFormatType::music,   FileFormatType::doc,   FileFormatType::xls,
                                          FileFormatType::ppt,     FileFormatType::pdf,   FileFormatType::txt,
                                          FileFormatType::wps,     FileFormatType::zip,   FileFormatType::unsupported};
        QMap<FileFormatType, qsizetype> sizes{{FileFormatType::contact, 2}, {FileFormatType::photo, 15},
                                              {FileFormatType::video, 61},  {FileFormatType::music, 48},
                                              {FileFormatType::doc, 6},     {FileFormatType::xls, 7},
                                              {FileFormatType::ppt, 6},     {FileFormatType::pdf, 1},
                                              {FileFormatType::txt, 19},    {FileFormatType::wps, 6},
                                              {FileFormatType::zip, 4},     {FileFormatType::unsupported, 0}};
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].type, order[i]);
            QCOMPARE(all[i].extensions.size(), sizes.value(order[i]));
            for (const QString &ext : all[i].extensions) {
                QCOMPARE(ext, ext.toLower());
                QVERIFY(!ext.startsWith(QLatin1Char('.')));
                // Every member classifies to its own format, or to an
                // earlier one that also holds it (only oga and spx).
                const FileFormatType got = FileFormat::parse(QStringLiteral("x.") + ext.toUpper()).type;
                if (got != all[i].type) {
                    QVERIFY2(order.indexOf(got) < i, qPrintable(ext));
                    QVERIFY2(ext == QLatin1String("oga") || ext == QLatin1String("spx"), qPrintable(ext));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestValueTypes)
#include "test_value_types.moc"
