#pragma once
// @brief BetaIntroductionModel: the story of the introduction before sign-in (five fixed
// pages), its paging and the sign-in switch. The view owns one; tests drive it without a window.
//
//   BetaIntroductionModel story;
//   story.moveStory(+1);   // "Далее", a dot, the adjustable page label or a swipe
//   story.openSignIn();    // "Уже есть аккаунт? Войти"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vesko::onboarding {

struct BetaStoryPage {
    QString title; ///< two lines, split at its one line break
    QString body;
};

class BetaIntroductionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int storyIndex READ storyIndex NOTIFY storyChanged)
    Q_PROPERTY(bool storyForward READ storyForward NOTIFY storyChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY storyChanged)
    Q_PROPERTY(QString body READ body NOTIFY storyChanged)
    Q_PROPERTY(QString spokenPage READ spokenPage NOTIFY storyChanged)
    Q_PROPERTY(QStringList titles READ titles CONSTANT)
    Q_PROPERTY(QStringList bodies READ bodies CONSTANT)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY storyChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY storyChanged)
    Q_PROPERTY(bool showsHoldHint READ showsHoldHint NOTIFY storyChanged)
    Q_PROPERTY(QString holdHint READ holdHint CONSTANT)
    Q_PROPERTY(QString resultTitle READ resultTitle CONSTANT)
    Q_PROPERTY(QString resultHint READ resultHint CONSTANT)
    Q_PROPERTY(bool showingAuth READ showingAuth WRITE setShowingAuth NOTIFY showingAuthChanged)
public:
    explicit BetaIntroductionModel(QObject *parent = nullptr);

    static const std::vector<BetaStoryPage> &storyPages();
    /// The wide layout from this width on.
    static constexpr double kWideFrom = 700;

    int storyIndex() const { return m_index; }
    bool storyForward() const { return m_forward; }
    int pageCount() const { return static_cast<int>(storyPages().size()); }
    QString title() const { return storyPages()[std::size_t(m_index)].title; }
    QString body() const { return storyPages()[std::size_t(m_index)].body; }
    /// The page as a screen reader reads it: the headline on one line, then the body.
    QString spokenPage() const;
    /// Every page's headline and body, in page order: the view sizes the story block to the
    /// tallest page, so the buttons under it stay in place from page to page.
    QStringList titles() const;
    QStringList bodies() const;
    /// "Знакомство, экран N из 5".
    QString pageLabel() const;
    /// "Далее", or "Попробовать свой голос" on the last page.
    QString primaryTitle() const;
    bool showsHoldHint() const { return m_index == 0; }
    /// Right Ctrl reaches every window only outside a Wayland session (there, XWayland's
    /// alone): what the story promises follows the session.
    QString holdHint() const;
    QString resultTitle() const;
    QString resultHint() const;
    bool showingAuth() const { return m_showingAuth; }
    void setShowingAuth(bool showing);

    /// Moves by a signed step, clamped to the pages; the direction is set before the page.
    Q_INVOKABLE void moveStory(int step);
    Q_INVOKABLE void openSignIn() { setShowingAuth(true); }
    /// The sign-in content's back action.
    Q_INVOKABLE void closeSignIn() { setShowingAuth(false); }
    Q_INVOKABLE static bool isWide(double width) { return width >= kWideFrom; }

Q_SIGNALS:
    void storyChanged();
    void showingAuthChanged();

private:
    int m_index = 0;
    bool m_forward = true;
    bool m_showingAuth = false;
    bool m_wayland = false;
};

} // namespace vesko::onboarding
