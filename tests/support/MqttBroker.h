// A private MQTT broker for the publishing tests and the benchmark (Debian
// package mosquitto): mosquitto runs as a child of the test on free
// loopback ports, with its configuration, password file, certificates and
// saved state in a temporary directory of its own. It keeps its ports
// when it is stopped and started again.
//
// Options: a user with a password (mosquitto_passwd; anonymous clients
// are then refused), a second listener with TLS whose server certificate
// is signed by a certificate authority the broker makes with openssl, and
// persistence, so that a subscriber's session (its subscription and the
// messages queued for it) outlives a stop and start of the broker.
#pragma once

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tavex::test {

class MqttBroker
{
public:
    struct Options {
        QString user; // empty: anonymous clients are welcome
        QString password;
        bool tls = false;
        bool persistence = false;
    };

    explicit MqttBroker(const Options &options);
    MqttBroker() : MqttBroker(Options()) {}
    ~MqttBroker();
    MqttBroker(const MqttBroker &) = delete;
    MqttBroker &operator=(const MqttBroker &) = delete;

    // Why no private broker can run here ("mosquitto is not installed
    // (Debian package mosquitto)"), or an empty text.
    static QString missingTool();

    // Starts the broker and waits until it takes connections; false, with
    // the reason and its log, when it does not.
    bool start(QString *error);
    // Ends it as a service manager would (its state is saved when it keeps
    // one) and waits for its end.
    void stop();
    // Holds and resumes the process: a broker that takes connections
    // (the system does) and answers nothing.
    void pause();
    void resume();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }

    quint16 port() const { return m_port; }       // plain MQTT
    quint16 tlsPort() const { return m_tlsPort; } // with Options::tls
    // The certificate authority that signed the broker's certificate, and
    // one that did not.
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    QString otherCaFile() const { return m_dir.filePath(QStringLiteral("other-ca.crt")); }

    QString log() const;

private:
    bool writeFiles(QString *error);
    bool makeCertificates(QString *error);

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    bool m_filesWritten = false;
};

// Skips the calling test function, saying what is missing, when no
// private broker can be run here.
#define REQUIRE_MQTT_BROKER()                                                                                \
    do {                                                                                                     \
        const QString missing = ::tavex::test::MqttBroker::missingTool();                                   \
        if (!missing.isEmpty())                                                                              \
            QSKIP(qPrintable(missing));                                                                      \
    } while (false)

} // namespace tavex::test
