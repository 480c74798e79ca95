#include "ui/qt/qt_widgets.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTableView>

#include <bit>
#include <cstdint>
#include <set>

#include "ui/qt/qt_platform.h"

namespace kestrel::qt {
namespace {

// Keys the dialog itself answers before any control sees them: focus movement, the default button, Escape.
bool IsDialogKey(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        default:
            return false;
    }
}

// The header section whose right-hand divider lies under the position, or -1; the same margin on either
// side of a divider as the header's own resizing uses.
int DividerAt(const QHeaderView& header, int position) {
    // With sections 50 and 70 wide and a grip of 4, position 52 is just right of the first divider
    // and gives section 0, 118 is past 116 and gives section 1, and 80 gives -1.
    const int grip = header.style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, &header);
    int visual = header.visualIndexAt(position);
    if (visual == -1) {
        return -1;
    }
    const int logical = header.logicalIndex(visual);
    const int start = header.sectionViewportPosition(logical);
    if (position < start + grip) {
        // Sections are walked in visual order, since the user's order may differ from the logical
        // one. A hidden section has no width, so the divider belongs to the nearest visible
        // section on the left.
        while (visual > 0) {
            const int previous = header.logicalIndex(--visual);
            if (!header.isSectionHidden(previous)) {
                return previous;
            }
        }
        return -1;
    }
    if (position > start + header.sectionSize(logical) - grip) {
        return logical;
    }
    return -1;
}

// The characters a key types, as the platform's own key translation makes them: with Ctrl held, a letter
// types its control character (Ctrl+V is 0x16), whatever text the key event carries.
QString TypedCharacters(const QKeyEvent& event) {
    const QString text = event.text();
    // Qt's letter codes run in order from A, so Ctrl+C gives 3. The modifier test is a bit test:
    // Ctrl with Shift types the same character.
    if ((event.modifiers() & Qt::ControlModifier) != 0 && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z) {
        return QString(QChar(static_cast<char16_t>(event.key() - Qt::Key_A + 1)));
    }
    return text;
}

}  // namespace

MainDialogWidget::MainDialogWidget(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {}

// QDialog calls this on Escape, and its own version would hide the dialog without asking the
// dialog procedure.
void MainDialogWidget::reject() {}

void MainDialogWidget::closeEvent(QCloseEvent* event) {
    // Only the dialog procedure ends the dialog.
    event->ignore();
    if (QtPlatform* platform = QtPlatform::Instance()) {
        platform->SendMessage(platform->HandleOf(this), kMsgClose, 0, 0);
    }
}

ToolWindowWidget::ToolWindowWidget(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint) {
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
}

void ToolWindowWidget::closeEvent(QCloseEvent* event) {
    // Ignored before sending, because the procedure may destroy this window while it handles
    // kMsgClose.
    event->ignore();
    if (QtPlatform* platform = QtPlatform::Instance()) {
        platform->SendMessage(platform->HandleOf(this), kMsgClose, 0, 0);
    }
}

void ToolWindowWidget::paintEvent(QPaintEvent*) {
    // The painter is open only until this method returns, so the procedure must finish its drawing
    // within the call.
    QPainter painter(this);
    if (QtPlatform* platform = QtPlatform::Instance()) {
        platform->PaintWindow(platform->HandleOf(this), painter);
    }
}

void ToolWindowWidget::mouseMoveEvent(QMouseEvent* event) {
    if (QtPlatform* platform = QtPlatform::Instance()) {
        platform->PointerMoved(platform->HandleOf(this), event->position().toPoint());
    }
}

void ToolWindowWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    QtPlatform* platform = QtPlatform::Instance();
    const QPoint point = event->position().toPoint();
    // Rounding can carry a position over the edge: in a window 100 wide, 99.6 becomes 100, which
    // lies outside the client area and is dropped.
    if (platform != nullptr && event->button() == Qt::LeftButton && rect().contains(point)) {
        platform->SendMessage(platform->HandleOf(this), kMsgLButtonDblClk, 0,
                              MakePointParam(point.x(), point.y()));
    }
}

void ToolWindowWidget::leaveEvent(QEvent*) {
    if (QtPlatform* platform = QtPlatform::Instance()) {
        platform->PointerLeft(platform->HandleOf(this));
    }
}

namespace {

// The tracking tip as a screen reader sees it: a tool tip (not a bare label) whose name is its text.
// The interfaces made by this code's factories, which must not outlive it: a plug-in module is unloaded
// while the host's application, and its cache of interfaces, live on.
std::set<QAccessibleInterface*>& OwnInterfaces() {
    static std::set<QAccessibleInterface*> interfaces;
    return interfaces;
}

// The factories installed, each once until ForgetOwnAccessibility.
std::set<QAccessible::InterfaceFactory>& Installed() {
    static std::set<QAccessible::InterfaceFactory> factories;
    return factories;
}

void Install(QAccessible::InterfaceFactory factory) {
    if (Installed().insert(factory).second) {
        QAccessible::installFactory(factory);
    }
}

class TrackingTipAccessible : public QAccessibleWidget {
  public:
    explicit TrackingTipAccessible(QWidget* tip) : QAccessibleWidget(tip, QAccessible::ToolTip) {
        OwnInterfaces().insert(this);
    }
    ~TrackingTipAccessible() override { OwnInterfaces().erase(this); }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return static_cast<const QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* TrackingTipAccessibility(const QString&, QObject* object) {
    // Qt offers the factory objects of other classes too, and null leaves those to other
    // factories. TrackingTip has no Q_OBJECT, so qobject_cast could not tell it from a plain
    // label.
    auto* tip = dynamic_cast<TrackingTip*>(object);
    return tip == nullptr ? nullptr : new TrackingTipAccessible(tip);
}

constexpr const char* kFieldValues = "kestrelFieldValues";

std::uint32_t FieldValue(int position) {
    return std::bit_cast<std::uint32_t>(static_cast<std::int32_t>(position));
}

// A trackbar as a screen reader sees it: a slider whose values are its field's.
class TrackbarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit TrackbarAccessible(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {
        OwnInterfaces().insert(this);
    }
    ~TrackbarAccessible() override { OwnInterfaces().erase(this); }
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return QString::number(FieldValue(slider()->value()), 16).toUpper().rightJustified(8, '0');
        }
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return QVariant::fromValue(FieldValue(slider()->value())); }
    void setCurrentValue(const QVariant& value) override {
        slider()->setValue(std::bit_cast<std::int32_t>(value.toUInt()));
    }
    QVariant maximumValue() const override { return QVariant::fromValue(FieldValue(slider()->maximum())); }
    QVariant minimumValue() const override { return QVariant::fromValue(FieldValue(slider()->minimum())); }
    QVariant minimumStepSize() const override {
        return QVariant::fromValue(static_cast<std::uint32_t>(slider()->singleStep()));
    }
};

QAccessibleInterface* TrackbarAccessibility(const QString&, QObject* object) {
    auto* slider = qobject_cast<QSlider*>(object);
    return slider == nullptr || !slider->property(kFieldValues).toBool() ? nullptr
                                                                         : new TrackbarAccessible(slider);
}

}  // namespace

void ReadValuesAsTheFieldShowsThem(QSlider* slider) {
    Install(TrackbarAccessibility);
    slider->setProperty(kFieldValues, true);
}

void ForgetOwnAccessibility() {
    for (const QAccessible::InterfaceFactory factory : Installed()) {
        QAccessible::removeFactory(factory);
    }
    Installed().clear();
    while (!OwnInterfaces().empty()) {
        QAccessibleInterface* spoken = *OwnInterfaces().begin();
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(spoken));
    }
}

TrackingTip::TrackingTip(QWidget* owner)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                        Qt::WindowStaysOnTopHint) {
    Install(TrackingTipAccessibility);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(2);
    setTextFormat(Qt::PlainText);
}

QValidator::State UppercaseValidator::validate(QString& input, int&) const {
    // QLineEdit takes the changed string back, so "1a2f" shows as "1A2F". Nothing is rejected
    // here, not even characters that are no letters.
    input = input.toUpper();
    return Acceptable;
}

bool EditKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    QtPlatform* platform = QtPlatform::Instance();
    if (edit == nullptr || platform == nullptr) {
        return false;
    }
    const WindowHandle handle = platform->HandleOf(edit);
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        // Left to the dialog, so the edit's window procedures get no message for these keys.
        if (IsDialogKey(key)) {
            return false;
        }
        // The procedures receive Qt's key code, not a native one. A refused key-down does not hold
        // back the characters: they are still offered below.
        const bool keyReached =
            platform->DeliverToControl(handle, kMsgKeyDown, static_cast<WParam>(key.key()), 0);
        QString reached;
        bool allReached = keyReached;
        // A key without text, such as an arrow, skips this loop, and the answer to the key-down
        // alone decides.
        for (const QChar c : TypedCharacters(key)) {
            if (platform->DeliverToControl(handle, kMsgChar, c.unicode(), 0)) {
                reached += c;
            } else {
                allReached = false;
            }
        }
        // Nothing was refused, so the edit handles the original event itself, with cursor movement
        // and shortcuts such as paste.
        if (allReached) {
            return false;
        }
        // Part of the key was refused: the characters let through are typed here, the rest dropped.
        for (const QChar c : reached) {
            // Control characters such as 0x16 are not text and would otherwise land in the field.
            // insert replaces the selection, as typing does.
            if (c.isPrint()) {
                edit->insert(QString(c));
            }
        }
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        // Same exception as for the press, so no key-up arrives without its key-down.
        if (IsDialogKey(key)) {
            return false;
        }
        return !platform->DeliverToControl(handle, kMsgKeyUp, static_cast<WParam>(key.key()), 0);
    }
    return false;
}

bool ListMouseFilter::eventFilter(QObject* watched, QEvent* event) {
    QtPlatform* platform = QtPlatform::Instance();
    auto* viewport = qobject_cast<QWidget*>(watched);
    if (platform == nullptr || viewport == nullptr) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The filter sees viewports, so the parent tells what was hit: for a header's viewport
        // this cast gives null and no notification goes out.
        auto* table = qobject_cast<QTableView*>(viewport->parentWidget());
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (table != nullptr && mouse.button() == Qt::LeftButton) {
            // Below the last row the index is invalid and the parent is sent -1, which the results
            // window turns into "no address".
            const QModelIndex index = table->indexAt(mouse.position().toPoint());
            platform->NotifyParent(platform->HandleOf(table), kNotifyDoubleClick,
                                   index.isValid() ? index.row() : -1);
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* header = qobject_cast<QHeaderView*>(viewport->parentWidget());
        auto* table = header != nullptr ? qobject_cast<QTableView*>(header->parentWidget()) : nullptr;
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (table == nullptr || mouse.button() != Qt::LeftButton) {
            return false;
        }
        // A press away from the dividers goes on to the header untouched.
        const int divider = DividerAt(*header, mouse.position().toPoint().x());
        if (divider < 0) {
            return false;
        }
        const WindowHandle list = platform->HandleOf(table);
        // Sent to the list itself, not to its parent, because the list's subclass answers it. The
        // structure lives on the stack and is valid only during the call.
        const Notification notification{list, 0, kNotifyBeginTrack, divider};
        // A non-zero answer refuses the drag: the press never reaches the header.
        return platform->SendMessage(list, kMsgNotify, 0, reinterpret_cast<LParam>(&notification)) != 0;
    }
    return false;
}

}  // namespace kestrel::qt
