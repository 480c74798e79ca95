/*
 * Finds the widgets of a dialog from outside and plays mouse and key events on them. Edits and
 * labels are found by rank: the template's controls of one class and the dialog's widgets of the
 * matching class are both sorted by position, and the control's rank picks the widget. A failed
 * lookup gives null, or a placeholder text for the status line, and the input functions hand their
 * target straight to QTest. Waiting for a window is done by polling, so it needs a running event
 * loop.
 */
#include "tests/plugin/qt_driver/dialog_driver.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "ui/main_dialog_template.h"
#include "ui/resource_ids.h"

namespace kestrel::testing {
namespace {

template <typename Widget>
std::vector<Widget*> InPlaceOrder(QWidget* dialog) {
    // Nested widgets are left out: a line edit inside another widget has no control of its own in
    // the template and would shift every rank after it.
    auto widgets = dialog->findChildren<Widget*>(Qt::FindDirectChildrenOnly);
    std::vector<Widget*> sorted(widgets.begin(), widgets.end());
    // Row first, then column: x 200, y 10 comes before x 5, y 11. One pixel of difference in y
    // already makes another row.
    std::sort(sorted.begin(), sorted.end(),
              [](QWidget* a, QWidget* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
    return sorted;
}

// The controls of one class in the template, top to bottom and left to right, as their widgets lie.
std::vector<int> TemplateOrder(ControlClass controlClass) {
    std::vector<const ControlTemplate*> items;
    for (const ControlTemplate& item : MainDialogTemplate().controls) {
        if (item.controlClass == controlClass) {
            items.push_back(&item);
        }
    }
    // This must be the same key as in InPlaceOrder, since a rank in one list is used as an index
    // into the other.
    std::sort(items.begin(), items.end(), [](const ControlTemplate* a, const ControlTemplate* b) {
        return std::pair(a->y, a->x) < std::pair(b->y, b->x);
    });
    std::vector<int> ids;
    for (const ControlTemplate* item : items) {
        ids.push_back(item->id);
    }
    return ids;
}

}  // namespace

QWidget* FindWindow(const QString& titlePrefix) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A window that was closed but not destroyed keeps its title, so hidden ones are passed
        // over.
        if (widget->isVisible() && widget->windowTitle().startsWith(titlePrefix)) {
            return widget;
        }
    }
    return nullptr;
}

void WhenWindowAppears(const QString& titlePrefix, std::function<void(QWidget*)> then) {
    // The application owns the timer, so it goes away with it if the window never appears.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, titlePrefix, then] {
        if (QWidget* window = FindWindow(titlePrefix)) {
            // The timer stops before the call, because then may run an event loop of its own and
            // the next tick would start it a second time. Deletion is deferred, as the timer is
            // still emitting and its connection holds this lambda.
            timer->stop();
            timer->deleteLater();
            then(window);
        }
    });
    timer->start(20);
}

QLineEdit* Edit(QWidget* dialog, int id) {
    const std::vector<int> ids = TemplateOrder(ControlClass::kEdit);
    const std::vector<QLineEdit*> edits = InPlaceOrder<QLineEdit>(dialog);
    const auto at = std::find(ids.begin(), ids.end(), id);
    // With unequal counts the ranks no longer pair up, so null is returned rather than a
    // neighbouring edit.
    if (at == ids.end() || edits.size() != ids.size()) {
        return nullptr;
    }
    return edits[static_cast<std::size_t>(at - ids.begin())];
}

QPushButton* Button(QWidget* dialog, const QString& text) {
    // Searches at any depth, unlike InPlaceOrder, and needs the whole text to match.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QString StatusLine(QWidget* dialog) {
    const std::vector<int> ids = TemplateOrder(ControlClass::kStatic);
    const std::vector<QLabel*> labels = InPlaceOrder<QLabel>(dialog);
    const auto at = std::find(ids.begin(), ids.end(), kStatusText);
    if (at == ids.end() || labels.size() != ids.size()) {
        return "(no status line)";
    }
    return labels[static_cast<std::size_t>(at - ids.begin())]->text();
}

void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void Type(QLineEdit* edit, const QString& text) {
    QTest::keyClicks(edit, text);
}

void DoubleClick(QWidget* window, QPoint at) {
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
}

void DoubleClickRow(QTableView* list, int row) {
    QPoint at;
    if (row >= 0) {
        at = list->visualRect(list->model()->index(row, 0)).center();
    } else {
        const int last = list->model()->rowCount() - 1;
        // With the last row's bottom at 79 the click lands at y 84; an empty list is clicked at y
        // 5.
        const int bottom = last >= 0 ? list->visualRect(list->model()->index(last, 0)).bottom() : 0;
        at = QPoint(10, bottom + 5);
    }
    // The viewport is the target because visualRect gives its coordinates and it receives the
    // mouse events of an item view.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace kestrel::testing
