#pragma once
// @brief A program on the accessibility bus, as a toolkit's bridge serves it: objects with a
// role, states, children, text and a caret, answered over D-Bus from the test's own process,
// and the registry that lists it. It counts what it is asked for, per object, so a test can
// tell that nothing asked a table of 2^31 - 1 cells for all of them.
//
//   FakeAtspiApp app(QDBusConnection::sessionBus().name()...);   // see start()
//   app.add({.path = "/t", .role = 55, .states = {focused, managesDescendants}, .childCount = 2147483647});
//   app.add({.path = "/t/a1", .parent = "/t", .role = 56, .text = "", .caret = -1, .states = {focused}});
//   app.start(busAddress);
//   app.emitFocus("/t");
//
// Runs on the thread that created it (the main thread): a test spins the event loop while the
// backend's worker waits for an answer.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesko::test {

class FakeAtspiApp {
public:
    struct Node {
        QString path{};
        QString parent{};
        uint role = 0;
        QList<uint> states{};                ///< AT-SPI state numbers
        QStringList children{};              ///< paths, in order
        std::optional<qint64> childCount{};  ///< what it claims instead of children.size()
        /// The child GetChildAtIndex gives for an index beyond `children`, made on demand
        /// (a spreadsheet's cells); empty: none.
        QString cellPrefix{};
        std::optional<QString> text{};       ///< with the Text interface when set
        qint32 caret = 0;
        std::optional<std::pair<qint32, qint32>> selection{};
        QString selectedChild{};             ///< with the Selection interface when set
        QString name{};
        bool nothingToTheEnd = false;        ///< GetText(0, -1) gives "" (GTK 4.8)
    };
    /// AT-SPI state numbers the tests use.
    static constexpr uint active = 1, defunct = 6, editable = 7, focusable = 11, focused = 12, multiLine = 17, showing = 25,
                          singleLine = 26, visible = 30, managesDescendants = 31;

    FakeAtspiApp();
    ~FakeAtspiApp();

    /// Serves the registry and the program on the bus at `address`.
    bool start(const QString &address);
    /// The program's bus name.
    QString service() const;

    void add(Node node);
    Node &node(const QString &path) { return m_nodes[path]; }
    /// Every reply waits this long (a loaded program), on the main thread's timers.
    void setDelayMs(int ms) { m_delayMs = ms; }

    void emitFocus(const QString &path);
    void emitStateFocused(const QString &path, bool focused);
    void emitActiveDescendant(const QString &table, const QString &child);

    /// How many times `method` was asked of `path` ("GetChildren", "GetChildAtIndex", ...).
    int asked(const QString &path, const QString &method) const { return m_asked.value(path + u'|' + method); }
    int askedInAll(const QString &method) const;

private:
    class Objects;
    class Registry;
    void answer(const QDBusMessage &message, const QDBusConnection &connection);
    QList<QVariant> reply(const QDBusMessage &message, bool &unknown);
    QString childAt(const Node &node, qint64 index);

    std::unique_ptr<QDBusConnection> m_app;
    std::unique_ptr<QDBusConnection> m_registry;
    std::unique_ptr<Objects> m_objects;
    std::unique_ptr<Registry> m_registryObjects;
    QHash<QString, Node> m_nodes;
    QHash<QString, int> m_asked;
    int m_delayMs = 0;
    static int s_connections;
};

} // namespace vesko::test
