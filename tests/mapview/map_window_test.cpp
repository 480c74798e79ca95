// kestrel-map's windows under the offscreen platform, on real compilers' output: what the canvas paints, the
// selection shared by the canvas, the table and the findings, drops, a folder's table, and the hand-off that
// starts the real kestrel.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>

#include "mapview/qt/folder_window.h"
#include "mapview/qt/map_canvas.h"
#include "mapview/qt/map_window.h"
#include "tests/mapview/map_view_fixtures.h"
#include "tests/sources/temp_dir.h"

// Fontconfig keeps its caches to the end of the process on purpose; the leak checker of sanitized builds
// would report them for every test that draws text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace kestrel::testing {
namespace {

using mapview::qt::CanvasLayout;
using mapview::qt::FolderWindow;
using mapview::qt::MapCanvas;
using mapview::qt::MapWindow;
using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
        if (done()) {
            return true;
        }
        QTest::qWait(10);
    }
    return done();
}

class MapWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Recent files go to a folder of the test's own.
        static TempDir config;
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        static int argc = 1;
        static char name[] = "map_window_tests";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) {
            new QApplication(argc, argv);
        }
    }

    // A window on path, its analysis finished.
    std::unique_ptr<MapWindow> OpenWindow(const std::string& path) {
        auto window = std::make_unique<MapWindow>(mapview::qt::WindowSettings{KESTREL_PROGRAM});
        window->resize(1200, 900);
        window->show();
        window->Open(QString::fromStdString(path));
        EXPECT_TRUE(WaitUntil([&] { return !window->Busy(); }));
        return window;
    }

    static void Drop(QWidget* target, const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& path : paths) {
            urls << QUrl::fromLocalFile(QString::fromStdString(path));
        }
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    template <typename Window>
    static Window* TopLevel() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<Window*>(widget); window != nullptr && window->isVisible()) {
                return window;
            }
        }
        return nullptr;
    }
};

// Where the landmarks fixture's random stretch and burst lie: the first and second runs of bytes of many
// distinct values (fixtures/landmarks.py).
std::vector<std::pair<std::uint64_t, std::uint64_t>> NoisyRuns(const Bytes& bytes) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (std::size_t at = 0; at + 64 <= bytes.size(); at += 64) {
        std::array<bool, 256> seen{};
        int distinct = 0;
        for (std::size_t i = at; i < at + 64; ++i) {
            distinct += seen[bytes[i]] ? 0 : 1;
            seen[bytes[i]] = true;
        }
        const bool noisy = distinct > 40;
        if (noisy && (runs.empty() || runs.back().second + 1024 < at)) {
            runs.emplace_back(at, at + 64);
        } else if (noisy) {
            runs.back().second = at + 64;
        }
    }
    return runs;
}

bool CurveInk(QRgb pixel) {
    const QColor color(pixel);
    return color == QColor(0x9C, 0xC3, 0xE8) || color == QColor(0x1F, 0x4E, 0x8C);
}

TEST_F(MapWindowTest, TheCanvasShowsAOneByteRegionASpikeAndAShadedSegment) {
    const std::unique_ptr<MapWindow> window = OpenWindow(KESTREL_LANDMARKS);
    const mapview::MapModel* model = window->model();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->Loaded()) << model->Problem();
    MapCanvas* canvas = window->canvas();
    const QImage image = canvas->grab().toImage();
    const int width = canvas->DataWidth();
    const auto x = [&](double offset) {
        return CanvasLayout::kLabelWidth + static_cast<int>(model->OffsetToX(offset, width));
    };

    // The one-byte section, among regions of hundreds of kilobytes: a box of its own colour.
    const std::optional<mapview::RegionId> one = FindRegion(*model, formats::RegionKind::kSection, ".one");
    ASSERT_TRUE(one);
    ASSERT_EQ(model->row(*one).size, 1u);
    const auto& lanes = model->groups()[0].lanes;
    const auto lane = std::find_if(lanes.begin(), lanes.end(), [](const mapview::Lane& l) {
        return l.kind == formats::RegionKind::kSection;
    });
    const int laneTop = canvas->LaneTop(0, static_cast<std::size_t>(lane - lanes.begin())).value();
    const mapview::PixelSpan span = model->RegionPixels(*one, width);
    EXPECT_EQ(
        QColor(image.pixel(CanvasLayout::kLabelWidth + span.left, laneTop + CanvasLayout::kLaneHeight / 2)),
        mapview::qt::VerdictColor(model->row(*one).verdict));

    const auto runs = NoisyRuns(ReadBytes(KESTREL_LANDMARKS));
    ASSERT_GE(runs.size(), 2u);
    const auto [noiseBegin, noiseEnd] = runs[0];
    const auto [burstBegin, burstEnd] = runs[1];
    ASSERT_GT(noiseEnd - noiseBegin, 30000u);
    ASSERT_LT(burstEnd - burstBegin, 1024u);
    const int top = canvas->CurveTop();
    const auto highestInk = [&](int column) {
        for (int y = top; y < top + CanvasLayout::kCurveHeight; ++y) {
            if (CurveInk(image.pixel(column, y))) {
                return y;
            }
        }
        return top + CanvasLayout::kCurveHeight;
    };
    const auto yOf = [&](double entropy) {
        return top + CanvasLayout::kCurveHeight - 1 -
               static_cast<int>(entropy / 8.0 * (CanvasLayout::kCurveHeight - 2));
    };
    // The burst's 512 bytes: a spike above 6 bits per byte in their column; between it and the stretch,
    // zeros.
    EXPECT_LT(highestInk(x(static_cast<double>(burstBegin + burstEnd) / 2.0)), yOf(6.0));
    const double quiet = static_cast<double>(noiseEnd + burstBegin) / 2.0;
    EXPECT_GT(highestInk(x(quiet)), yOf(1.0));

    // The random stretch is a segment of its own, shaded red behind the curve; the zeros are shaded grey.
    const QColor shaded(image.pixel(x(static_cast<double>(noiseBegin + noiseEnd) / 2.0), top + 2));
    EXPECT_GT(shaded.red() - shaded.green(), 30) << shaded.name().toStdString();
    const QColor grey(image.pixel(x(quiet), top + 2));
    EXPECT_LT(std::abs(grey.red() - grey.green()), 10) << grey.name().toStdString();
}

TEST_F(MapWindowTest, TheCanvasTheTableAndTheFindingsFollowOneSelection) {
    const TempDir dir;
    Bytes bytes = ReadBytes(KESTREL_PE64);
    std::mt19937 random(25);
    for (int i = 0; i < 65536; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(random()));
    }
    const std::unique_ptr<MapWindow> window = OpenWindow(dir.Write("overlay.exe", bytes));
    const mapview::MapModel* model = window->model();
    ASSERT_TRUE(model != nullptr && model->Loaded());
    const mapview::RegionId overlay = FindRegion(*model, formats::RegionKind::kOverlay, "overlay").value();
    const auto description = [&] {
        return QAccessible::queryAccessibleInterface(window->canvas())
            ->text(QAccessible::Description)
            .toStdString();
    };
    const auto tableRegion = [&]() -> std::optional<mapview::RegionId> {
        const QModelIndex current = window->table()->selectionModel()->currentIndex();
        if (!current.isValid()) {
            return std::nullopt;
        }
        for (const mapview::RegionRow& row : model->rows()) {
            if (window->table()
                        ->model()
                        ->index(current.row(), static_cast<int>(mapview::Column::kOffset))
                        .data() == QString::fromStdString(mapview::Hex(row.offset)) &&
                window->table()
                        ->model()
                        ->index(current.row(), static_cast<int>(mapview::Column::kName))
                        .data() == QString::fromStdString(row.name)) {
                return row.id;
            }
        }
        return std::nullopt;
    };

    // A finding selects its region on the canvas and in the table.
    window->findingsList()->setCurrentRow(0);
    EXPECT_EQ(model->selectedRegion(), overlay);
    EXPECT_EQ(tableRegion(), overlay);
    EXPECT_EQ(description().rfind(model->DescribeRegion(overlay), 0), 0u) << description();

    // A table row selects it on the canvas; the findings have none for it.
    const mapview::RegionId text = FindRegion(*model, formats::RegionKind::kSection, ".text").value();
    auto* table = window->table();
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (table->model()->index(row, static_cast<int>(mapview::Column::kName)).data() == ".text") {
            table->setCurrentIndex(table->model()->index(row, 0));
        }
    }
    EXPECT_EQ(model->selectedRegion(), text);
    EXPECT_EQ(window->findingsList()->currentRow(), -1);
    EXPECT_EQ(description().rfind(model->DescribeRegion(text), 0), 0u) << description();

    // The keyboard on the canvas: the next section, then a curve point; the table follows.
    window->canvas()->setFocus();
    QTest::keyClick(window->canvas(), Qt::Key_Right);
    ASSERT_TRUE(model->selectedRegion());
    EXPECT_NE(*model->selectedRegion(), text);
    EXPECT_EQ(model->row(*model->selectedRegion()).kind, formats::RegionKind::kSection);
    EXPECT_EQ(tableRegion(), model->selectedRegion());
    const std::size_t point = model->selectedPoint().value();
    QTest::keyClick(window->canvas(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(model->selectedPoint(), point + 1);
    EXPECT_NE(description().find(model->DescribePoint(point + 1)), std::string::npos) << description();

    // Filtering hides rows; the table names itself to a screen reader.
    const int all = table->model()->rowCount();
    window->findChild<QLineEdit*>()->setText("overlay");
    EXPECT_LT(table->model()->rowCount(), all);
    EXPECT_GE(table->model()->rowCount(), 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(table)->text(QAccessible::Name), "Regions");
}

// 256 MiB of zeros (sparse, so nothing is written): the window shows the pass's progress while it runs,
// answers the Cancel button, and says the analysis was cancelled.
TEST_F(MapWindowTest, ALongAnalysisShowsProgressAndCancels) {
    const TempDir dir;
    const std::string big = dir.File("big.bin");
    std::ofstream(big, std::ios::binary).close();
    std::filesystem::resize_file(big, std::uintmax_t{256} << 20);
    MapWindow window(mapview::qt::WindowSettings{KESTREL_PROGRAM});
    window.show();
    window.Open(QString::fromStdString(big));
    auto* progress = window.findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    // A raw file's bytes are scanned for embedded files before the pass, which reports no progress yet: an
    // unoptimised, sanitized build takes tens of seconds over these 256 MiB.
    ASSERT_TRUE(WaitUntil([&] { return progress->value() > 0; }, 180s));
    EXPECT_TRUE(window.Busy());
    EXPECT_LT(progress->value(), progress->maximum()) << "the pass was still running";
    QPushButton* cancel = nullptr;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        cancel = button->text() == "Cancel" ? button : cancel;
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window.Busy(); }, 10s));
    EXPECT_NE(window.Message().indexOf("cancelled"), -1) << window.Message().toStdString();
    EXPECT_FALSE(cancel->isVisible());
}

// By hand (--gtest_also_run_disabled_tests), not in CI: a 4 GiB file of zeros, the longest wait of the
// window's event loop while the pass runs, the pass's time, and how soon Cancel ends a second pass.
TEST_F(MapWindowTest, DISABLED_StaysResponsiveOnA4GiBFile) {
    const TempDir dir;
    const std::string big = dir.File("big.bin");
    std::ofstream(big, std::ios::binary).close();
    std::filesystem::resize_file(big, std::uintmax_t{4} << 30);
    MapWindow window(mapview::qt::WindowSettings{KESTREL_PROGRAM});
    window.show();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    window.Open(QString::fromStdString(big));
    auto longest = Clock::duration::zero();
    auto last = Clock::now();
    while (window.Busy() && Clock::now() - start < 300s) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    }
    const auto pass = Clock::now() - start;
    ASSERT_NE(window.model(), nullptr);
    EXPECT_TRUE(window.model()->Loaded()) << window.model()->Problem();
    window.Open(QString::fromStdString(big));
    QTest::qWait(500);
    const auto cancelAt = Clock::now();
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == "Cancel") {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return !window.Busy(); }, 60s));
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::cout << "4 GiB: pass " << ms(pass) << " ms, longest event-loop wait " << ms(longest)
              << " ms, cancel after " << ms(Clock::now() - cancelAt) << " ms\n";
}

TEST_F(MapWindowTest, AFileThatCannotBeReadSaysWhyInTheWindow) {
    const TempDir dir;
    const std::unique_ptr<MapWindow> window = OpenWindow(dir.File("missing"));
    EXPECT_NE(window->Message().indexOf("Cannot open"), -1) << window->Message().toStdString();
    EXPECT_FALSE(window->calculatorAction()->isEnabled());
}

TEST_F(MapWindowTest, ADroppedFileOpensItsMapAndADroppedFolderFillsATable) {
    const TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder" / "deeper");
    for (int i = 0; i < 50; ++i) {
        const std::filesystem::path file =
            dir.path() / "folder" / (i % 2 == 0 ? "" : "deeper") / ("file" + std::to_string(i));
        std::filesystem::copy_file(i % 3 == 0   ? KESTREL_PE32
                                   : i % 3 == 1 ? KESTREL_ELF32
                                                : KESTREL_FAT,
                                   file);
        std::filesystem::resize_file(file, std::filesystem::file_size(file) + static_cast<std::uintmax_t>(i));
    }
    MapWindow window(mapview::qt::WindowSettings{KESTREL_PROGRAM});
    window.show();
    Drop(&window, {KESTREL_ELF32});
    ASSERT_TRUE(WaitUntil([&] { return !window.Busy() && window.model() != nullptr; }));
    EXPECT_EQ(window.model()->formatText(), "ELF32");

    Drop(&window, {(dir.path() / "folder").string()});
    FolderWindow* folder = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (folder = TopLevel<FolderWindow>()) != nullptr && !folder->Busy(); }));
    EXPECT_EQ(folder->RowCount(), 50);
    QTableView* table = folder->table();
    table->sortByColumn(2, Qt::DescendingOrder);
    EXPECT_EQ(table->model()->index(0, 2).data().toULongLong(), std::filesystem::file_size(KESTREL_PE32) + 48)
        << "the largest file first, sizes sorted as numbers";
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), "PE32");
    EXPECT_FALSE(table->model()->index(0, 3).data().toString().isEmpty()) << "its verdict";

    // Opening a row opens that file's map.
    const std::string path = table->model()->index(0, 0).data().toString().toStdString();
    emit table->activated(table->model()->index(0, 0));
    MapWindow* opened = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* map = dynamic_cast<MapWindow*>(widget);
            if (map != nullptr && map != &window && map->model() != nullptr) {
                opened = map;
            }
        }
        return opened != nullptr;
    }));
    EXPECT_EQ(opened->model()->map().path, path);
    opened->close();
    folder->close();
}

#ifdef KESTREL_DRIVER_PRELOAD
// The hand-off starts the real kestrel, whose dialog a preloaded driver reads back: Address and Length are
// the region's, as kestrel's own PE reader addresses it.
TEST_F(MapWindowTest, OpenInEntropyCalculatorStartsKestrelOnTheRegion) {
    const TempDir dir;
    const std::unique_ptr<MapWindow> window = OpenWindow(KESTREL_PE32);
    const mapview::MapModel* model = window->model();
    ASSERT_TRUE(model != nullptr && model->Loaded());
    const mapview::RegionId text = FindRegion(*model, formats::RegionKind::kSection, ".text").value();
    window->SelectRegion(text);
    ASSERT_TRUE(window->calculatorAction()->isEnabled())
        << window->calculatorAction()->statusTip().toStdString();

    const std::string log = dir.File("driver.log");
    const std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    setenv("LD_PRELOAD", KESTREL_DRIVER_PRELOAD, 1);
    setenv("KESTREL_DRIVER_LOG", log.c_str(), 1);
    setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
    const bool started = window->StartCalculator();
    unsetenv("LD_PRELOAD");
    unsetenv("KESTREL_DRIVER_LOG");
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitUntil([&] { return ReadText(log).find("owner") != std::string::npos; }, 30s))
        << ReadText(log);
    char expected[64];
    std::snprintf(expected, sizeof expected, "address %08X\nlength %08X\n",
                  static_cast<unsigned>(*model->row(text).address),
                  static_cast<unsigned>(model->row(text).size));
    EXPECT_EQ(ReadText(log).rfind(expected, 0), 0u) << ReadText(log);
    EXPECT_EQ(std::string(expected).substr(0, 17), "address 00401000\n");

    // A region the dialog cannot take: the action is disabled and says why.
    const std::unique_ptr<MapWindow> landmarks = OpenWindow(KESTREL_LANDMARKS);
    landmarks->SelectRegion(FindRegion(*landmarks->model(), formats::RegionKind::kSection, ".one").value());
    EXPECT_FALSE(landmarks->calculatorAction()->isEnabled());
    EXPECT_NE(landmarks->calculatorAction()->statusTip().indexOf("this section has 1."), -1)
        << landmarks->calculatorAction()->statusTip().toStdString();
}
#endif

}  // namespace
}  // namespace kestrel::testing
