// The request envelope and the cloud-configuration reply key, checked against
// a service-side opening with the private key.
#include "app/analytics/src/utils/zurbel.h"
#include "app/utility/cloud_control/zurbel.h"
#include "app/utility/release_upgrade/release_upgrade.h"
#include "app/utility/service_settings.h"
#include "fake_services.h"

#include <QMessageAuthenticationCode>
#include <QtTest>

class TestZurbel : public QObject {
    Q_OBJECT
    EnvelopeKeyPair keys = EnvelopeKeyPair::make();

private slots:
    void init() {
        ServiceSettings s = ServiceSettings::defaults();
        s.envelopePublicKey = keys.publicKeyBase64();
        s.replyKeySecret = QStringLiteral("0123456789abcdef012345678");
        ServiceSettings::set(s);
    }
    void cleanup() { ServiceSettings::reset(); }

    void envelopeLayout_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << QByteArray() << 149;
        QTest::newRow("15 bytes") << QByteArray(15, 'a') << 149;
        QTest::newRow("16 bytes: a whole block of padding") << QByteArray(16, 'b') << 165;
        QTest::newRow("1000 bytes") << QByteArray(1000, 'c') << 133 + 16 * (1000 / 16 + 1);
    }
    void envelopeLayout() {
        QFETCH(QByteArray, payload);
        QFETCH(int, length);
        using EncryptFn = QByteArray (*)(const QByteArray &);
        for (EncryptFn encrypt : {EncryptFn(&Zurbel::encrypt), EncryptFn(&ReleaseUpgrade::encrypt)}) {
            const QByteArray envelope = encrypt(payload);
            QCOMPARE(envelope.size(), length);
            QCOMPARE(envelope.left(5), QByteArray::fromHex("0380000000"));
            const auto opened = keys.open(envelope);
            QVERIFY(opened);
            QCOMPARE(opened->payload, payload);
            // The ciphertext is AES-128-CBC with the key as IV.
            QCOMPARE(ZurbelEncrypt::aes128Encrypt(payload, opened->key), envelope.mid(133));
        }
    }

    void everyEnvelopeHasAFreshKey() {
        const QByteArray payload("same payload");
        const QByteArray a = Zurbel::encrypt(payload);
        const QByteArray b = Zurbel::encrypt(payload);
        QCOMPARE(a.left(5), b.left(5));
        QVERIFY(a.mid(5, 128) != b.mid(5, 128));
        QVERIFY(a.mid(133) != b.mid(133));
        QVERIFY(keys.open(a)->key != keys.open(b)->key);
    }

    void fixedKeyGivesTheSameCiphertextButFreshRsaPadding() {
        const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray a = ZurbelEncrypt::encrypt("abc", key);
        const QByteArray b = ZurbelEncrypt::encrypt("abc", key);
        QCOMPARE(a.mid(133), b.mid(133));
        QVERIFY(a.mid(5, 128) != b.mid(5, 128));
        QCOMPARE(keys.open(a)->key, key);
        QCOMPARE(ZurbelEncrypt::rsaEncrypt(key).size(), 128);
    }

    void decryptLeavesThePadding() {
        const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QByteArray cipher = ZurbelEncrypt::aes128Encrypt("0123456789", key);
        QCOMPARE(cipher.size(), 16);
        QCOMPARE(ZurbelEncrypt::aes128Decrypt(cipher, key), QByteArray("0123456789") + QByteArray(6, char(6)));
    }

    void analyticsCopyCompressesFirst() {
        const QByteArray payload = QByteArray(4000, 'x');
        const QByteArray envelope = borvi::Zurbel::encrypt(payload);
        const auto opened = keys.open(envelope);
        QVERIFY(opened);
        QCOMPARE(opened->payload.left(3), QByteArray::fromHex("1f8b08")); // gzip, deflate
        QCOMPARE(borvi::gunzip(opened->payload), payload);
        QVERIFY(envelope.size() < 400);
    }

    void replyKeyIsAPieceOfTheHmac() {
        const QByteArray body = R"({"appId":"com.pellandor.app.pc"})";
        const QString secret = QStringLiteral("0123456789abcdef012345678");
        const QString hex = QString::fromLatin1(
            QMessageAuthenticationCode::hash(body, secret.toLatin1(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(Zurbel::decryptKey(body), hex.mid(25, 16));
        QCOMPARE(Zurbel::decryptKey(body).size(), 16);
        // Other spacing or key order is another key.
        QVERIFY(Zurbel::decryptKey(R"({"appId": "com.pellandor.app.pc"})") != Zurbel::decryptKey(body));
    }

    void replyDecryption() {
        const QString replyKey = QStringLiteral("0123456789abcdef");
        const QByteArray plain = R"({"data":[]})";
        const QByteArray reply = fakeEncryptReply(pkcs7(plain), replyKey);
        QCOMPARE(Zurbel::decrypt(reply, replyKey), pkcs7(plain));
    }

    void badRepliesFail_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("not base64") << QByteArray("%%%not base64");
        QTest::newRow("not whole blocks") << QByteArray(15, 'x').toBase64();
    }
    void badRepliesFail() {
        QFETCH(QByteArray, reply);
        QVERIFY_THROWS_EXCEPTION(EnvelopeError, Zurbel::decrypt(reply, QStringLiteral("0123456789abcdef")));
    }

    void badPublicKeyMakesNoEnvelope() {
        ServiceSettings s = ServiceSettings::current();
        s.envelopePublicKey = QStringLiteral("bm90IGEga2V5");
        ServiceSettings::set(s);
        QVERIFY_THROWS_EXCEPTION(EnvelopeError, Zurbel::encrypt("x"));
    }

    void builtInPublicKeyIsUsable() {
        ServiceSettings::reset();
        QCOMPARE(ServiceSettings::defaults().envelopePublicKey.size(), 216);
        QCOMPARE(Zurbel::encrypt("x").size(), 149);
    }
};

QTEST_GUILESS_MAIN(TestZurbel)
#include "test_zurbel.moc"
