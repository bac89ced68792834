// A program built for another app's fennic.json (tests/fixtures/second-app)
// carries that app's names: those its fennic.json gives, quotes and
// backslashes intact, and the rest derived from its identifier, none of
// them the demo's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_names.h"
#include "support/temp_dir.h"
#include "sys/process.h"
#include "sys/process_run.h"

namespace fennic::app {
namespace {

// Starts a separately built probe program that writes its names as JSON to the path passed as its
// only argument, then compares that file with expected values written out here. The closing checks
// set the same names against app_names() of the test binary itself, so the names of two builds are
// compared in one run.
TEST(SecondAppNames, ComeFromItsOwnFennicJson) {
    test::TempDir tmp;
    const auto out = tmp / "names.json";
    sys::SpawnOptions options;
    options.program = FENNIC_APP_NAMES_PROBE;
    options.args = {out.string()};
    const auto run = sys::run_capturing_errors(options);
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_EQ(sys::describe_exit_status(run->status), "exit code: 0") << run->standard_error;
    const auto names = nlohmann::json::parse(test::read_file(out));
    const auto text = [&](const char* member) { return names[member].get<std::string>(); };

    EXPECT_EQ(text("productName"), "Notes \"Two\" \\ Ed.");
    // The log name joins the words example, notes and two with dashes; the firewall rule below
    // capitalises the same words and runs them together as ExampleNotesTwo.
    EXPECT_EQ(text("startupLog"), "example-notes-two-startup.log");
    EXPECT_EQ(text("firewallRule"), "ExampleNotesTwo Node Localhost");
    EXPECT_EQ(text("storageFolder"), "org.example.notes-two");
    EXPECT_EQ(names["purgeFolders"].get<std::vector<std::string>>(),
              (std::vector<std::string>{"org.example.notes-two", "Old Notes"}));
    EXPECT_EQ(text("failureTitle"), "Notes \"Two\" \\ Ed. failed to start");
    EXPECT_EQ(text("runtimePackage"), "Notes Runtime");

    const AppNames& demo = app_names();
    EXPECT_NE(text("startupLog"), demo.startup_log);
    EXPECT_NE(text("firewallRule"), demo.firewall_rule);
    EXPECT_NE(text("storageFolder"), demo.storage_folder);
    // Each pair is compared, because a folder shared at different positions would go unnoticed if
    // the two lists were compared as wholes.
    for (const auto& folder : demo.purge_folders) {
        for (const auto& other : names["purgeFolders"]) EXPECT_NE(other.get<std::string>(), folder);
    }
}

}  // namespace
}  // namespace fennic::app
