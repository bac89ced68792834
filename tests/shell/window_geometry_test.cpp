// Where a remembered window opens again, and what of its file is believed.
#include "shell/window_geometry.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fennic::shell {
namespace {

// Each row gives a text and the state it must parse to, or nothing. A refused text yields no
// partial state: one missing key, a number in quotes, a fraction or a non-boolean flag loses the
// whole of it, while key order and an unknown key do not matter.
TEST(WindowGeometry, OnlyAWholeWellFormedStateIsRead) {
    struct Case {
        const char* text;
        std::optional<WindowGeometry> read;
    };
    // The sizes probe both ends of the range: a width of 199 is too small and 100001 too large,
    // and a height of 99999999999 does not fit in 32 bits, so it must be refused rather than
    // wrapped into a plausible number.
    const Case cases[] = {
        {R"({"x":10,"y":-20,"width":1000,"height":640,"maximized":false})", WindowGeometry{10, -20, 1000, 640, false}},
        {R"({"maximized":true,"height":600,"width":900,"y":0,"x":0,"extra":1})", WindowGeometry{0, 0, 900, 600, true}},
        {"", std::nullopt},
        {"{\"x\":10,\"y\":", std::nullopt},
        {"[1,2,3,4]", std::nullopt},
        {"null", std::nullopt},
        {R"({"x":10,"y":20,"width":1000,"height":640})", std::nullopt},
        {R"({"x":"10","y":20,"width":1000,"height":640,"maximized":false})", std::nullopt},
        {R"({"x":10.5,"y":20,"width":1000,"height":640,"maximized":false})", std::nullopt},
        {R"({"x":10,"y":20,"width":1000,"height":640,"maximized":"no"})", std::nullopt},
        // Sizes nobody can use, and positions beyond any desktop.
        {R"({"x":10,"y":20,"width":0,"height":640,"maximized":false})", std::nullopt},
        {R"({"x":10,"y":20,"width":199,"height":640,"maximized":false})", std::nullopt},
        {R"({"x":10,"y":20,"width":1000,"height":-5,"maximized":false})", std::nullopt},
        {R"({"x":10,"y":20,"width":100001,"height":640,"maximized":false})", std::nullopt},
        {R"({"x":10,"y":20,"width":1000,"height":99999999999,"maximized":false})", std::nullopt},
        {R"({"x":2000000,"y":20,"width":1000,"height":640,"maximized":false})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = parse_window_geometry(c.text);
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.text;
        // The assertion above has shown that both sides agree, so an empty result here is an
        // expected refusal, with no fields to compare.
        if (!read) continue;
        EXPECT_EQ(read->x, c.read->x) << c.text;
        EXPECT_EQ(read->y, c.read->y) << c.text;
        EXPECT_EQ(read->width, c.read->width) << c.text;
        EXPECT_EQ(read->height, c.read->height) << c.text;
        EXPECT_EQ(read->maximized, c.read->maximized) << c.text;
    }
    // A round trip with a negative position: comparing the two texts covers all the fields that
    // the writer puts out.
    const WindowGeometry written{-3, 7, 1234, 567, true};
    const auto again = parse_window_geometry(window_geometry_text(written));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(window_geometry_text(*again), window_geometry_text(written));
}

// Saved geometry, monitor areas and a default size go in, and a placement comes out. An empty x
// and y leave the position to the system, as on a first start.
TEST(WindowGeometry, ARememberedWindowGoesBackWhereItShowsElseToTheMiddle) {
    // A primary monitor with a panel on top, and a second one to its left.
    const std::vector<ScreenArea> monitors{{0, 30, 1920, 1050}, {-1280, 0, 1280, 1024}};
    struct Case {
        const char* name;
        std::optional<WindowGeometry> saved;
        WindowPlacement placed;
    };
    // At x 1800 the window still shows 120 pixels of the primary's 1920 and stays; at 1850 only 70
    // show, so it is centred: x = (1920 - 1000) / 2 = 460, y = 30 + (1050 - 640) / 2 = 235, where
    // 30 is the panel's height. A window too large for its monitor is cut to that monitor's area,
    // and the maximised flag survives a move.
    const Case cases[] = {
        {"first start", std::nullopt, {std::nullopt, std::nullopt, 1400, 900, false}},
        {"on the primary", WindowGeometry{100, 80, 1000, 640, false}, {100, 80, 1000, 640, false}},
        {"on the second", WindowGeometry{-1200, 100, 800, 600, true}, {-1200, 100, 800, 600, true}},
        {"partly off, enough on", WindowGeometry{1800, 900, 1000, 640, false}, {1800, 900, 1000, 640, false}},
        {"too little on", WindowGeometry{1850, 100, 1000, 640, false}, {460, 235, 1000, 640, false}},
        {"off every monitor", WindowGeometry{5000, 5000, 900, 600, false}, {510, 255, 900, 600, false}},
        {"above every monitor", WindowGeometry{100, -2000, 900, 600, true}, {510, 255, 900, 600, true}},
        {"larger than the monitor it comes back to", WindowGeometry{9000, 0, 3000, 2000, false},
         {0, 30, 1920, 1050, false}},
        {"larger than the monitor it is on", WindowGeometry{-1280, 0, 2000, 1500, false}, {-1280, 0, 1280, 1024, false}},
    };
    for (const auto& c : cases) {
        const auto placed = place_window(c.saved, monitors, 1400, 900);
        EXPECT_EQ(placed.x, c.placed.x) << c.name;
        EXPECT_EQ(placed.y, c.placed.y) << c.name;
        EXPECT_EQ(placed.width, c.placed.width) << c.name;
        EXPECT_EQ(placed.height, c.placed.height) << c.name;
        EXPECT_EQ(placed.maximized, c.placed.maximized) << c.name;
    }
    // Without monitors to judge by, the system places it.
    const auto blind = place_window(WindowGeometry{5000, 5000, 900, 600, false}, {}, 1400, 900);
    // The saved width of 900 is kept over the default 1400 even though the saved position is
    // dropped.
    EXPECT_FALSE(blind.x.has_value());
    EXPECT_EQ(blind.width, 900);
}

TEST(WindowGeometry, TheStateFileIsWrittenWithItsFolderAndReadBack) {
    test::TempDir dir;
    // The subfolder does not exist yet, so the first load meets a missing file and the save has to
    // create the folder before it can write.
    const auto file = dir / "com.fennic.moxtel" / kWindowStateFileName;
    EXPECT_FALSE(load_window_geometry(file).has_value());
    ASSERT_TRUE(save_window_geometry(file, WindowGeometry{5, 6, 700, 500, true}).ok());
    const auto read = load_window_geometry(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, 700);
    EXPECT_TRUE(read->maximized);
    // A file that exists but does not parse loads as nothing, just like a missing one.
    test::write_file(file, "garbage");
    EXPECT_FALSE(load_window_geometry(file).has_value());
}

}  // namespace
}  // namespace fennic::shell
