/*
 * Carries out the shared window table's operations on Qt widgets and turns what the user does to
 * those widgets back into the table's messages. Building a window creates the widget, asks the
 * table for a handle and ties the two together in records_ and handles_; later calls look the
 * widget up by handle and do nothing, or return an empty value, when it is gone. User input
 * travels from Qt signals through the handle to the window's procedure, while changes to the
 * table's state come back through the overridden change hooks. A handle has to be registered
 * before signals, models or messages use it. On removal the record goes at once and the widget
 * later, since it may still be handling an event.
 */
#include "ui/qt/qt_platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "ui/accessible_names.h"
#include "ui/qt/qt_widgets.h"
#include "ui/qt/report_list_model.h"
#include "ui/resource_ids.h"

// Qt resources of a static library are linked in only when they are asked for by name.
static void InitialiseKestrelResources() {
    // The macro declares a function of the global namespace, so it must be expanded outside any
    // namespace; moved into kestrel::qt, it would refer to a symbol that does not exist.
    Q_INIT_RESOURCE(kestrel_ui);
}

namespace kestrel::qt {
namespace {

// The most recently constructed platform still alive. Platforms nest like a stack: each keeps the
// one before it and puts it back, so they must be destroyed in reverse order of construction.
QtPlatform* g_instance = nullptr;

QFont DialogFont(const DialogTemplate& dialogTemplate) {
    QFont font;
    // Qt tries the families in this order, so the template's font wins wherever it is installed
    // and the other two are fallbacks.
    font.setFamilies({QString::fromWCharArray(dialogTemplate.fontName), QStringLiteral("Tahoma"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSize(dialogTemplate.pointSize);
    return font;
}

// Measures all 52 letters in one run rather than a single one, so that the average width can be
// derived from them. Control positions and the dialog's size scale with the result.
BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    return BaseUnitsFromFont(
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
        metrics.height());
}

// Rect's right and bottom lie just outside the area, while QRect takes a width and a height: {10,
// 20, 110, 45} becomes 100 by 25 pixels at (10, 20).
QRect ToQRect(const Rect& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void StyleReportList(QTableView* table) {
    table->setShowGrid(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setCornerButtonEnabled(false);
    table->verticalHeader()->hide();
    // Rows follow the font: one text line plus 4 pixels, so a font 13 pixels high gives rows of
    // 17.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(false);
    // Keeps the Tab key from stopping at the list. Lists from CreateList stay this way; for lists
    // from a template, BuildControl sets the policy again from the tab stop style.
    table->setFocusPolicy(Qt::ClickFocus);
}

}  // namespace

// A view need not end in a null character, so the length is passed along instead of letting Qt
// search for the end.
QString ToQString(std::wstring_view text) {
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::wstring ToWString(const QString& text) {
    return text.toStdWString();
}

QtPlatform::QtPlatform() : previousInstance_(g_instance) {
    g_instance = this;
    InitialiseKestrelResources();
}

QtPlatform::~QtPlatform() {
    // Widgets with an owner from outside can outlive the platform. Their destroyed handlers
    // capture this, so they are cut off here; otherwise a later deletion would call into a dead
    // object.
    for (const auto& [handle, record] : records_) {
        if (!record.widget.isNull()) {
            QObject::disconnect(record.widget.data(), &QObject::destroyed, nullptr, nullptr);
        }
    }
    g_instance = previousInstance_;
}

QtPlatform* QtPlatform::Instance() {
    return g_instance;
}

// The table hands out the handle first because Attach needs it as the key. From the return on,
// Widget and HandleOf translate between the two in both directions.
WindowHandle QtPlatform::Register(WindowKind kind, QWidget* widget, WindowHandle parent, int id,
                                  ListRows rows) {
    const WindowHandle handle = AddWindow(kind, parent, id, rows);
    Attach(handle, widget);
    return handle;
}

void QtPlatform::Attach(WindowHandle handle, QWidget* widget) {
    // Creates the record even for a null widget. Such a window is known to Find, but Widget
    // returns null for it.
    records_[handle].widget = widget;
    if (widget != nullptr) {
        handles_.insert(widget, handle);
        // A widget that Qt destroys on its own (with an owner from outside) is forgotten without messages.
        QObject::connect(widget, &QObject::destroyed, [this, handle, widget] {
            // The widget's own destructor has already run when destroyed is emitted, so the
            // pointer serves only as a key here and must not be dereferenced.
            handles_.remove(widget);
            records_.erase(handle);
            Forget(handle);
        });
    }
}

// The pointer stays valid while other records come and go, as std::map does not move its elements,
// but not past the erasure of this one. Do not hold it across a call that may destroy the window.
QtPlatform::Record* QtPlatform::Find(WindowHandle window) {
    const auto found = records_.find(window);
    return found == records_.end() ? nullptr : &found->second;
}

const QtPlatform::Record* QtPlatform::Find(WindowHandle window) const {
    const auto found = records_.find(window);
    return found == records_.end() ? nullptr : &found->second;
}

// Null covers three cases: an unknown handle, a window registered without a widget, and a widget
// Qt has already deleted, which the QPointer notices by itself.
QWidget* QtPlatform::Widget(WindowHandle window) const {
    const Record* record = Find(window);
    return record == nullptr ? nullptr : record->widget.data();
}

WindowHandle QtPlatform::HandleOf(const QWidget* widget) const {
    return handles_.value(widget, kNoWindow);
}

// Undoes Attach for a window that leaves the table. The second call for the same handle finds no
// record and returns.
void QtPlatform::Removed(WindowHandle window) {
    Record* record = Find(window);
    if (record == nullptr) {
        return;
    }
    if (const TooltipState* tooltip = TooltipOf(window);
        tooltip != nullptr && tooltip->kind == TooltipKind::kHover) {
        // A hover tip has no widget to delete; its text sits in the tools' own widgets and would
        // go on showing there if it were not cleared.
        for (const auto& [tool, text] : tooltip->tools) {
            if (QWidget* toolWidget = Widget(tool)) {
                toolWidget->setToolTip(QString());
            }
        }
    }
    // Copied out first, because erasing the record destroys the QPointer inside it and leaves
    // record dangling.
    const QPointer<QWidget> widget = record->widget;
    records_.erase(window);
    if (widget.isNull()) {
        return;
    }
    handles_.remove(widget.data());
    // The deletion below comes later. Without this, the handler from Attach would then run and
    // tell the table to forget a window it has already removed.
    QObject::disconnect(widget.data(), &QObject::destroyed, nullptr, nullptr);
    // The table and its model live on until the deferred deletion, when the list's handle no
    // longer leads anywhere, so the model is cut loose now.
    if (auto* table = qobject_cast<QTableView*>(widget.data())) {
        static_cast<ReportListModel*>(table->model())->Detach();
    }
    widget->hide();
    // Deleted once the event that led here has been handled: it may be one of this widget's own.
    widget->deleteLater();
}

// The dialog.

QTableView* QtPlatform::NewReportList(QWidget* parent, WindowHandle* handle, WindowHandle parentHandle,
                                      int id, ListRows rows) {
    auto* table = new QTableView(parent);
    StyleReportList(table);
    if (const wchar_t* name = AccessibleNameOf(id)) {
        table->setAccessibleName(QString::fromWCharArray(name));
    }
    *handle = Register(WindowKind::kList, table, parentHandle, id, rows);
    // The model is given the handle, which is why the list is registered before this line and why
    // the handle goes back through a pointer.
    table->setModel(new ReportListModel(*this, *handle, table));
    auto* filter = new ListMouseFilter(table);
    // In a Qt scroll area mouse events arrive at the viewport, not at the view itself. The header
    // has a viewport of its own, so one filter is installed on both.
    table->viewport()->installEventFilter(filter);
    table->horizontalHeader()->viewport()->installEventFilter(filter);
    return table;
}

// Works in a fixed order: create the widget for the control's class, place it, register it, then
// connect its signals. The connections capture the handle, so they cannot be made before
// registration.
void QtPlatform::BuildControl(const ControlTemplate& item, DialogHandle dialog, QWidget* dialogWidget,
                              BaseUnits base) {
    QWidget* widget = nullptr;
    WindowKind kind = WindowKind::kStatic;
    const QString text = item.text != nullptr ? QString::fromWCharArray(item.text) : QString();
    switch (item.controlClass) {
        case ControlClass::kStatic: {
            auto* label = new QLabel(text, dialogWidget);
            const Qt::Alignment horizontal =
                (item.styles & kStyleTextCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft;
            label->setAlignment(horizontal | Qt::AlignTop);
            // By default a label guesses whether its text is markup; as plain text, angle brackets
            // show as they are written.
            label->setTextFormat(Qt::PlainText);
            widget = label;
            break;
        }
        case ControlClass::kButton:
            if ((item.styles & kStyleGroupBox) != 0) {
                auto* box = new QGroupBox(text, dialogWidget);
                // The box is a sibling of the controls it frames, not their parent, so clicks must
                // pass through it. Further down it is also lowered beneath them.
                box->setAttribute(Qt::WA_TransparentForMouseEvents);
                widget = box;
                kind = WindowKind::kGroupBox;
            } else {
                auto* button = new QPushButton(text, dialogWidget);
                // With auto-default on, the button that has the focus answers Enter. The default
                // style marks the one that answers while no other button has the focus.
                button->setAutoDefault(true);
                button->setDefault((item.styles & kStyleDefaultButton) != 0);
                widget = button;
                kind = WindowKind::kButton;
            }
            break;
        case ControlClass::kEdit: {
            auto* edit = new QLineEdit(dialogWidget);
            edit->setFrame((item.styles & kStyleStaticEdge) != 0);
            edit->setTextMargins(0, 0, 0, 0);
            edit->setAttribute(Qt::WA_InputMethodEnabled, false);
            if ((item.styles & kStyleUppercase) != 0) {
                edit->setValidator(new UppercaseValidator(edit));
            }
            edit->installEventFilter(new EditKeyFilter(edit));
            widget = edit;
            kind = WindowKind::kEdit;
            break;
        }
        case ControlClass::kTrackbar: {
            auto* slider = new QSlider(Qt::Horizontal, dialogWidget);
            slider->setTickPosition(QSlider::NoTicks);
            ReadValuesAsTheFieldShowsThem(slider);
            widget = slider;
            kind = WindowKind::kTrackbar;
            break;
        }
        case ControlClass::kListView:
            break;
    }
    // NewReportList registers its table itself, so a list comes out of the switch without a widget
    // and gets both widget and handle here. A handle that is still kNoWindow afterwards marks the
    // other classes, which Register has yet to see; registering a list twice would give it two
    // handles.
    WindowHandle handle = kNoWindow;
    if (item.controlClass == ControlClass::kListView) {
        widget = NewReportList(dialogWidget, &handle, dialog, item.id, ListRows::kStored);
        kind = WindowKind::kList;
    }
    widget->setGeometry(ToQRect(DialogUnitsToPixels(item.x, item.y, item.width, item.height, base)));
    // A tab stop takes the focus by Tab and by click, a label or group box not at all, and the
    // rest by click only.
    widget->setFocusPolicy((item.styles & kStyleTabStop) != 0                             ? Qt::StrongFocus
                           : kind == WindowKind::kStatic || kind == WindowKind::kGroupBox ? Qt::NoFocus
                                                                                          : Qt::ClickFocus);
    if (handle == kNoWindow) {
        handle = Register(kind, widget, dialog, item.id);
    }
    if (kind == WindowKind::kGroupBox) {
        widget->lower();
    } else if (kind == WindowKind::kButton) {
        QObject::connect(static_cast<QPushButton*>(widget), &QPushButton::clicked,
                         [this, handle] { CommandToParent(handle, 0); });
    } else if (kind == WindowKind::kEdit) {
        // textEdited reports the user's edits but not setText, so SetWindowText sends kEditChange
        // itself. With textChanged here, a text set by the program would be reported twice.
        QObject::connect(static_cast<QLineEdit*>(widget), &QLineEdit::textEdited,
                         [this, handle] { CommandToParent(handle, kEditChange); });
    } else if (kind == WindowKind::kTrackbar) {
        auto* slider = static_cast<QSlider*>(widget);
        QObject::connect(slider, &QSlider::valueChanged,
                         [this, handle](int value) { TrackbarMoved(handle, value); });
        // Reports the final position once more when the thumb is let go, even if the value has not
        // changed since the last move.
        QObject::connect(slider, &QSlider::sliderReleased,
                         [this, handle, slider] { TrackbarMoved(handle, slider->value()); });
        // Brings the new slider in line with the table's trackbar state, so that it does not keep
        // Qt's default range.
        TrackbarChanged(handle);
    }
}

DialogHandle QtPlatform::CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure) {
    return CreateDialog(dialogTemplate, procedure, nullptr);
}

DialogHandle QtPlatform::CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure,
                                      QWidget* owner) {
    QPointer<MainDialogWidget> widget = new MainDialogWidget(owner);
    widget->setWindowTitle(QString::fromWCharArray(dialogTemplate.caption));
    widget->setFont(DialogFont(dialogTemplate));
    // The font has to be set before this line: the base units are measured from it, and every
    // control's rectangle as well as the dialog's size is computed from them.
    const BaseUnits base = BaseUnitsOf(widget->font());
    const DialogHandle dialog = Register(WindowKind::kDialog, widget, kNoWindow, kNoControlId);
    // Must precede kMsgInitDialog below, which is the message this procedure has to answer.
    SetDialogProcedure(dialog, procedure);
    QWidget* previousTabStop = nullptr;
    const wchar_t* label = nullptr;
    for (const ControlTemplate& item : dialogTemplate.controls) {
        BuildControl(item, dialog, widget, base);
        QWidget* control = Widget(GetDlgItem(dialog, item.id));
        // A screen reader names an edit by the label just before it, as the template pairs them.
        if (item.controlClass == ControlClass::kEdit && label != nullptr && control != nullptr) {
            control->setAccessibleName(QString::fromWCharArray(label));
        } else if (const wchar_t* name = AccessibleNameOf(item.id); name != nullptr && control != nullptr) {
            control->setAccessibleName(QString::fromWCharArray(name));
        }
        // Holds a label for the next item only. With label, edit, edit in the template, the first
        // edit is named by the label and the second has to find its name through AccessibleNameOf.
        label = item.controlClass == ControlClass::kStatic ? item.text : nullptr;
        if ((item.styles & kStyleTabStop) != 0 && control != nullptr) {
            if (previousTabStop != nullptr) {
                // Links each tab stop to the one before it, so Tab follows the template's order.
                QWidget::setTabOrder(previousTabStop, control);
            }
            previousTabStop = control;
        }
    }
    // The rectangle starts at 0, 0, so its right and bottom are the client width and height in
    // pixels.
    const Rect client = DialogUnitsToPixels(0, 0, dialogTemplate.width, dialogTemplate.height, base);
    widget->setFixedSize(client.right, client.bottom);

    // Gives a known result before the procedure runs. If it calls EndDialog while initialising,
    // done overwrites this value and RunModalDialog reads it without entering the loop.
    widget->setResult(0);
    const bool focusFirstTabStop = SendMessage(dialog, kMsgInitDialog, 0, 0) != 0;
    // The procedure may have destroyed the dialog while handling the message, so its existence is
    // checked again before its controls are looked up.
    if (focusFirstTabStop && Exists(dialog)) {
        for (const ControlTemplate& item : dialogTemplate.controls) {
            if ((item.styles & kStyleTabStop) != 0) {
                if (QWidget* control = Widget(GetDlgItem(dialog, item.id))) {
                    control->setFocus(Qt::OtherFocusReason);
                }
                break;
            }
        }
    }
    return dialog;
}

int QtPlatform::RunModalDialog(const DialogTemplate& dialogTemplate, DialogProc procedure, QWidget* owner,
                               void (*running)(DialogHandle dialog)) {
    const DialogHandle dialog = CreateDialog(dialogTemplate, procedure, owner);
    // A QPointer, because the dialog can be deleted while its modal loop runs; the clean-up at the
    // end then sees null.
    const QPointer<QDialog> widget = qobject_cast<QDialog*>(Widget(dialog));
    if (widget.isNull()) {
        return 0;
    }
    const QSize client = widget->size();
    // Centred on the screen of the owner, or the primary one.
    QScreen* screen =
        owner != nullptr && owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // Halves the client size, without the frame. On an available area of 1920 by 1080 at 0, 0
        // the centre is (959, 539), so a dialog of 400 by 300 moves to (759, 389).
        widget->move(area.center() - QPoint(client.width() / 2, client.height() / 2));
    }
    int result = widget->result();
    const Record* record = Find(dialog);
    if (record != nullptr && !record->ended) {
        if (running != nullptr) {
            // Queued with no delay, so running is called from inside the modal loop that exec
            // starts. The widget is the timer's context: if it is deleted first, the call is
            // dropped.
            QTimer::singleShot(0, widget, [running, dialog] { running(dialog); });
        }
        result = widget->exec();
    }
    DestroyWindow(dialog);
    // Deletes the dialog now instead of leaving it to the deferred deletion. If it is already
    // gone, the pointer is null and delete does nothing.
    delete widget.data();
    // Carries out the deferred deletions that are still waiting, such as those Removed asked for,
    // before the caller goes on. Without a running event loop they would otherwise stay pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

// Messages.

LResult QtPlatform::ControlDefault(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    // Runs only when the window's procedures pass the message on, so setting the flag here is what
    // tells DeliverToControl that it got through.
    reachedControl_ = true;
    return DefWindowProc(window, message, wParam, lParam);
}

bool QtPlatform::DeliverToControl(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    // Deliveries can nest, as a procedure may cause another one while it handles this one. Saving
    // and restoring the flag keeps the inner result from being taken for the outer: if the outer
    // message had reached the control and the inner one is swallowed, the flag is true again
    // afterwards.
    const bool outer = reachedControl_;
    reachedControl_ = false;
    SendMessage(window, message, wParam, lParam);
    const bool reached = reachedControl_;
    reachedControl_ = outer;
    return reached;
}

void QtPlatform::EndDialog(DialogHandle dialog, int result) {
    Record* record = Find(dialog);
    if (record == nullptr || KindOf(dialog) != WindowKind::kDialog) {
        return;
    }
    // Ended during kMsgInitDialog, before the modal loop runs, the dialog never starts.
    record->ended = true;
    if (auto* widget = qobject_cast<QDialog*>(record->widget.data())) {
        widget->done(result);
    }
}

Rect QtPlatform::GetWindowRect(WindowHandle window) {
    const QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return {};
    }
    QRect rect = widget->frameGeometry();
    // For a top-level window frameGeometry is already in screen coordinates; for a child it is
    // relative to the parent and has to be moved.
    if (!widget->isWindow()) {
        rect.moveTopLeft(widget->mapToGlobal(QPoint(0, 0)));
    }
    // Adds the width instead of using QRect::right(), which names the last pixel inside. A widget
    // 100 wide at 50 gives 150, where right() would say 149.
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

Size QtPlatform::ToolWindowSizeForClient(Size client) {
    // Qt knows a frame only once a window is on screen; the dialog's frame stands for the tool window's.
    for (const auto& [handle, record] : records_) {
        if (KindOf(handle) == WindowKind::kDialog && record.widget != nullptr && record.widget->isVisible()) {
            const QRect frame = record.widget->frameGeometry();
            const QRect inner = record.widget->geometry();
            // Adds the difference between the outer and inner size. A dialog of 416 by 339 outside
            // and 400 by 300 inside turns a client of 200 by 100 into 216 by 139. With no visible
            // dialog the size is returned unchanged.
            return {client.width + frame.width() - inner.width(),
                    client.height + frame.height() - inner.height()};
        }
    }
    return client;
}

Size QtPlatform::GetClientSize(WindowHandle window) {
    const QWidget* widget = Widget(window);
    return widget == nullptr ? Size{} : Size{widget->width(), widget->height()};
}

Point QtPlatform::ClientToScreen(WindowHandle window, Point point) {
    const QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return point;
    }
    const QPoint global = widget->mapToGlobal(QPoint(point.x, point.y));
    return {global.x(), global.y()};
}

// Texts.

std::wstring QtPlatform::GetWindowText(WindowHandle window) {
    const Record* record = Find(window);
    if (record == nullptr || record->widget.isNull()) {
        return {};
    }
    QWidget* widget = record->widget.data();
    // The casts are unchecked and rely on the kind BuildControl or CreateTooltip registered with
    // the widget. A new kind with another widget class needs its own case in both text methods.
    switch (KindOf(window)) {
        case WindowKind::kStatic:
            return ToWString(static_cast<QLabel*>(widget)->text());
        case WindowKind::kEdit:
            return ToWString(static_cast<QLineEdit*>(widget)->text());
        case WindowKind::kButton:
            return ToWString(static_cast<QPushButton*>(widget)->text());
        case WindowKind::kGroupBox:
            return ToWString(static_cast<QGroupBox*>(widget)->title());
        case WindowKind::kTooltip:
            return ToWString(static_cast<QLabel*>(widget)->text());
        default:
            return ToWString(widget->windowTitle());
    }
}

void QtPlatform::SetWindowText(WindowHandle window, std::wstring_view text) {
    Record* record = Find(window);
    if (record == nullptr || record->widget.isNull()) {
        return;
    }
    QWidget* widget = record->widget.data();
    const QString value = ToQString(text);
    switch (KindOf(window)) {
        case WindowKind::kStatic:
            static_cast<QLabel*>(widget)->setText(value);
            break;
        case WindowKind::kEdit:
            static_cast<QLineEdit*>(widget)->setText(value);
            CommandToParent(window, kEditChange);
            break;
        case WindowKind::kButton:
            static_cast<QPushButton*>(widget)->setText(value);
            break;
        case WindowKind::kGroupBox:
            static_cast<QGroupBox*>(widget)->setTitle(value);
            break;
        default:
            widget->setWindowTitle(value);
            break;
    }
}

TextSelection QtPlatform::GetSelection(WindowHandle edit) {
    const Record* record = Find(edit);
    if (record == nullptr || KindOf(edit) != WindowKind::kEdit || record->widget.isNull()) {
        return {};
    }
    const auto* line = static_cast<const QLineEdit*>(record->widget.data());
    if (!line->hasSelectedText()) {
        // Without a selection both ends are the cursor position, since selectionStart would return
        // -1. With "CD" selected in "ABCDEF" the result is 2 and 4, the end lying after the last
        // selected character.
        return {line->cursorPosition(), line->cursorPosition()};
    }
    return {line->selectionStart(), line->selectionEnd()};
}

// Lists.

WindowHandle QtPlatform::CreateList(WindowHandle parent, int id, Rect rect, ListRows rows) {
    QWidget* parentWidget = Widget(parent);
    if (parentWidget == nullptr) {
        return kNoWindow;
    }
    WindowHandle handle = kNoWindow;
    QTableView* table = NewReportList(parentWidget, &handle, parent, id, rows);
    table->setGeometry(ToQRect(rect));
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    table->show();
    return handle;
}

void QtPlatform::ListChanged(WindowHandle list, const ListChange& change) {
    auto* table = qobject_cast<QTableView*>(Widget(list));
    if (table == nullptr) {
        return;
    }
    auto* model = static_cast<ReportListModel*>(table->model());
    switch (change.type) {
        case ListChange::kColumnInserted:
            model->Apply(ReportListModel::Change::kColumnInserted, change.first, 1, 0);
            // Comes after Apply, because the header must know the new column before it can be
            // given a width.
            table->setColumnWidth(change.first,
                                  RowsOf(list)->Columns()[static_cast<std::size_t>(change.first)].width);
            break;
        case ListChange::kRowsInserted:
            model->Apply(ReportListModel::Change::kRowsInserted, change.first, change.count, 0);
            break;
        case ListChange::kRowsRemoved:
            model->Apply(ReportListModel::Change::kRowsRemoved, change.first, change.count, 0);
            break;
        case ListChange::kTextChanged:
            model->Apply(ReportListModel::Change::kTextChanged, change.first, 1, change.subItem);
            break;
    }
}

// Trackbars.

void QtPlatform::TrackbarChanged(WindowHandle trackbar) {
    auto* slider = qobject_cast<QSlider*>(Widget(trackbar));
    const TrackbarState* state = TrackbarOf(trackbar);
    if (slider == nullptr || state == nullptr) {
        return;
    }
    // The changes below come from the table. Unblocked, setRange and setValue could emit
    // valueChanged and report them back through TrackbarMoved as if the user had dragged the
    // thumb.
    const QSignalBlocker blocker(slider);
    // An inverted range (after a section of size 0) shows as the span between its two ends.
    const std::int32_t low = std::min(state->minimum, state->maximum);
    // For example, a minimum of 0 with a maximum of -1 gives the range -1 to 0.
    const std::int32_t high = std::max(state->minimum, state->maximum);
    slider->setRange(low, high);
    // Computed in 64 bits, as the distance between the extreme 32-bit values is 4294967295 and
    // would overflow an int.
    const std::int64_t span = std::int64_t{high} - low;
    // A page is a fifth of the range: 20 for 0 to 100. For 0 to 3 the division gives 0, and the
    // lower bound raises it to 1 so that paging still moves the thumb.
    slider->setPageStep(static_cast<int>(std::clamp<std::int64_t>(span / 5, 1, 0x7FFFFFFF)));
    // Set after the range, because a slider forces its value into the range it has at that moment.
    slider->setValue(state->position);
}

// The error box.

void QtPlatform::ErrorBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption) {
    QMessageBox box(QMessageBox::Critical, ToQString(caption), ToQString(text), QMessageBox::Ok,
                    Widget(owner));
    // Runs a nested event loop and returns only when the box is closed, so other windows' messages
    // can arrive in the meantime.
    box.exec();
}

// Tooltips.

WindowHandle QtPlatform::CreateTooltip(WindowHandle owner, TooltipKind kind) {
    QWidget* ownerWidget = Widget(owner);
    if (ownerWidget == nullptr) {
        return kNoWindow;
    }
    // A hover tip is the tool's own tooltip text, shown whether or not its window is active; a tracking tip
    // is a window of its own.
    QWidget* widget = kind == TooltipKind::kTracking ? new TrackingTip(ownerWidget) : nullptr;
    if (kind == TooltipKind::kHover) {
        ownerWidget->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    }
    const WindowHandle handle = AddTooltip(owner, kind);
    // Done for a hover tip too, with a null widget: Removed returns early without a record and
    // would then leave the tools' texts in place.
    Attach(handle, widget);
    return handle;
}

void QtPlatform::TooltipChanged(WindowHandle tooltip, TooltipChange change) {
    const TooltipState& state = *TooltipOf(tooltip);
    // Null for a hover tip, which is how the cases below tell the two kinds apart. The tooltip
    // itself must still be in the table, as its state is used without a check.
    auto* tip = qobject_cast<QLabel*>(Widget(tooltip));
    switch (change) {
        case TooltipChange::kToolAdded:
        case TooltipChange::kText:
            if (tip != nullptr) {
                tip->setText(ToQString(state.text));
                tip->adjustSize();
                break;
            }
            for (const auto& [tool, text] : state.tools) {
                if (QWidget* toolWidget = Widget(tool)) {
                    toolWidget->setToolTip(ToQString(text));
                }
            }
            break;
        case TooltipChange::kActivated:
        case TooltipChange::kDeactivated:
            if (tip != nullptr) {
                // Only a tracking tip is shown, hidden and moved from here; Qt decides by itself
                // when a hover tip appears.
                tip->setVisible(state.active);
            }
            break;
        case TooltipChange::kMoved:
            if (tip != nullptr) {
                tip->move(state.x, state.y);
            }
            break;
    }
}

void QtPlatform::PointerMoved(WindowHandle window, QPoint client) {
    const QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return;
    }
    // A held button keeps the moves coming after the pointer has left the window: those are a leave, not
    // a move, as the client area ends there.
    if (!widget->rect().contains(client)) {
        PointerLeft(window);
        return;
    }
    SendMessage(window, kMsgMouseMove, 0, MakePointParam(client.x(), client.y()));
}

// Icons.

IconHandle QtPlatform::LoadIcon(int resourceId) {
    const QString path = resourceId == kLargeIcon   ? QStringLiteral(":/kestrel/icons/kestrel-64.png")
                         : resourceId == kSmallIcon ? QStringLiteral(":/kestrel/icons/kestrel-16.png")
                                                    : QString();
    const QPixmap pixmap(path);
    // Returns 0 both for an id without a picture and for a resource that fails to load. Handles
    // count up from 1, so 0 is never a real icon.
    if (path.isEmpty() || pixmap.isNull()) {
        return 0;
    }
    const IconHandle icon = nextIcon_++;
    icons_.emplace(icon, pixmap);
    return icon;
}

void QtPlatform::IconsChanged(WindowHandle window) {
    QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return;
    }
    QIcon icon;
    for (const auto& [size, handle] : *IconsOf(window)) {
        const auto found = icons_.find(handle);
        // The icon is rebuilt from all the sizes the table holds for the window, and a handle that
        // has been destroyed is passed over. Qt then picks the best fitting size for each use.
        if (found != icons_.end()) {
            icon.addPixmap(found->second);
        }
    }
    widget->setWindowIcon(icon);
}

void QtPlatform::DestroyIcon(IconHandle icon) {
    // Windows that already show the icon keep it, as their QIcon holds its own share of the
    // pixmap; it drops out at their next IconsChanged.
    icons_.erase(icon);
}

// Tool windows.

WindowHandle QtPlatform::CreateToolWindow(const ToolWindowParams& params) {
    const WindowClass* windowClass = FindClass(params.className);
    QWidget* owner = Widget(params.owner);
    if (windowClass == nullptr || windowClass->procedure == nullptr) {
        return kNoWindow;
    }
    auto* widget = new ToolWindowWidget(owner);
    widget->setWindowTitle(ToQString(params.title));
    widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::HighlightedText));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    const Size outer = {params.outer.right - params.outer.left, params.outer.bottom - params.outer.top};
    // The size for an empty client is the frame alone. It is taken off because params.outer
    // includes the frame while setFixedSize does not: 216 by 139 with a frame of 16 by 39 leaves
    // 200 by 100, and a rectangle smaller than the frame gives 0.
    const Size frame = ToolWindowSizeForClient({0, 0});
    widget->setFixedSize(std::max(0, outer.width - frame.width), std::max(0, outer.height - frame.height));
    widget->move(params.outer.left, params.outer.top);
    const WindowHandle handle = Register(WindowKind::kToolWindow, widget, params.owner, kNoControlId);
    SetProcedure(handle, windowClass->procedure);
    // Sent once the handle and procedure are in place, so the procedure can already use the
    // window. createParam is passed through as it is, and the answer is not looked at.
    SendMessage(handle, kMsgCreate, 0, reinterpret_cast<LParam>(params.createParam));
    return handle;
}

void QtPlatform::ShowWindow(WindowHandle window) {
    if (QWidget* widget = Widget(window)) {
        widget->show();
        widget->raise();
        widget->activateWindow();
    }
}

void QtPlatform::UpdateWindow(WindowHandle window) {
    if (QWidget* widget = Widget(window)) {
        // Paints before returning, whereas update() would only queue the painting.
        widget->repaint();
    }
}

// Painting.

void QtPlatform::PaintWindow(WindowHandle window, QPainter& painter) {
    // The device context is the painter's address in disguise, which DrawDib casts back. It is
    // valid only during this call and must not be kept.
    Paint(window, reinterpret_cast<DeviceContext>(&painter));
}

void QtPlatform::DrawDib(DeviceContext dc, int x, int y, const DibInfo& info, const void* bits) {
    auto* painter = reinterpret_cast<QPainter*>(dc);
    if (painter == nullptr || bits == nullptr || info.width <= 0 || info.height <= 0) {
        return;
    }
    // Rows lie bottom-up, pixels as blue, green, red, unused: RGB32 on a little-endian machine.
    const QImage stored(static_cast<const uchar*>(bits), info.width, info.height, info.bytesPerLine,
                        QImage::Format_RGB32);
    // The image only refers to the caller's bits, which need to last just until this call returns.
    // Flipping it vertically puts the last stored row on top: with a height of 3, row 0 is drawn
    // at y + 2.
    painter->drawImage(QPoint(x, y), stored.mirrored(false, true));
}

}  // namespace kestrel::qt
