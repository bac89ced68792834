// The real GTK save dialog and folder picker on a private Xvfb display. Each
// case runs in a child process (GTK binds a process to one display); inside
// it a watcher on the main loop plays the user: it finds the open dialog,
// notes what it shows and answers it the way a click would.
#include "sys/dialogs.h"
#include "sys/gtk/dialogs.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/linux/child_run.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;

// What the watcher saw of the chooser, and whether an overwrite question
// came up.
struct Seen {
    bool chooser = false;
    std::string folder;
    std::string name;
    bool modal = false;
    GtkWindow* transient_for = nullptr;
    bool overwrite_question = false;
};

template <typename T>
T* visible_toplevel(GType type) {
    T* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr && found == nullptr; l = l->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            found = static_cast<T*>(l->data);
        }
    }
    g_list_free(windows);
    return found;
}

// The user's part: what to do once the chooser is up.
struct Script {
    std::function<void(GtkFileChooser*)> before_answer;  // e.g. type a name
    int answer = GTK_RESPONSE_CANCEL;
    int answer_to_overwrite_question = GTK_RESPONSE_ACCEPT;
    // The chooser loads folders in the background: the answer waits until
    // this holds (for instance until a chosen folder has been entered).
    std::function<bool(GtkFileChooser*)> ready_to_answer;
};

std::string current_folder_of(GtkFileChooser* chooser) {
    std::string text;
    if (gchar* folder = gtk_file_chooser_get_current_folder(chooser)) {
        text = folder;
        g_free(folder);
    }
    return text;
}

// Polls for the chooser (and later an overwrite question) and answers each
// from a one-shot idle source, so that a nested dialog loop started by an
// answer never blocks the watcher itself.
class Watcher {
public:
    explicit Watcher(Script script) : script_(std::move(script)) {
        source_ = g_timeout_add(50, &Watcher::tick, this);
    }
    ~Watcher() { g_source_remove(source_); }
    const Seen& seen() const { return seen_; }

private:
    enum class Step { FindChooser, WaitUntilReady, WatchForQuestion, Done };

    static gboolean tick(gpointer self_ptr) {
        static_cast<Watcher*>(self_ptr)->step();
        return G_SOURCE_CONTINUE;
    }

    void step() {
        switch (step_) {
            case Step::FindChooser: {
                dialog_ = visible_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
                if (dialog_ == nullptr) return;
                auto* chooser = GTK_FILE_CHOOSER(dialog_);
                // The save chooser's folder is known once it has started
                // loading it (a folder it cannot open leaves it at its own
                // default); the folder picker starts without one.
                const bool saving = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
                seen_.folder = current_folder_of(chooser);
                if (saving && seen_.folder.empty() && ++waited_ < 100) return;
                seen_.chooser = true;
                if (saving) {
                    if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
                        seen_.name = name;
                        g_free(name);
                    }
                }
                seen_.modal = gtk_window_get_modal(GTK_WINDOW(dialog_));
                seen_.transient_for = gtk_window_get_transient_for(GTK_WINDOW(dialog_));
                if (script_.before_answer) script_.before_answer(chooser);
                step_ = Step::WaitUntilReady;
                [[fallthrough]];
            }
            case Step::WaitUntilReady:
                if (script_.ready_to_answer && !script_.ready_to_answer(GTK_FILE_CHOOSER(dialog_))) return;
                answer_later(GTK_DIALOG(dialog_), script_.answer);
                step_ = Step::WatchForQuestion;
                return;
            case Step::WatchForQuestion:
                if (auto* question = visible_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)) {
                    seen_.overwrite_question = true;
                    answer_later(GTK_DIALOG(question), script_.answer_to_overwrite_question);
                    step_ = Step::Done;
                }
                return;
            case Step::Done:
                return;
        }
    }

    struct Answer {
        GtkDialog* dialog;
        int response;
    };

    static void answer_later(GtkDialog* dialog, int response) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
                const auto* answer = static_cast<Answer*>(data);
                gtk_dialog_response(answer->dialog, answer->response);
                return G_SOURCE_REMOVE;
            },
            new Answer{dialog, response}, +[](gpointer data) { delete static_cast<Answer*>(data); });
    }

    Script script_;
    Seen seen_;
    Step step_ = Step::FindChooser;
    GtkFileChooserDialog* dialog_ = nullptr;
    int waited_ = 0;
    guint source_ = 0;
};

// The child's side of every case: GTK on the test's display, a parent
// window, the folder of the parent process's scratch space.
struct ChildSetup {
    fs::path dir;
    GtkWidget* parent = nullptr;

    ChildSetup() {
        const char* dir_text = std::getenv("FENNIC_DIALOG_DIR");
        dir = dir_text != nullptr ? dir_text : "";
        if (!gtk_init_check(nullptr, nullptr)) return;
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(parent), "Fennic");
        gtk_widget_show(parent);
    }
    ~ChildSetup() {
        if (parent != nullptr) gtk_widget_destroy(parent);
    }
};

enum class Kind { Save, Folder };

struct DialogCase {
    const char* name;
    Kind kind;
    std::optional<std::string> start_folder;  // relative to the scratch folder
    std::string proposed_name;
    Script script;
    // What the user must have been shown, and what the dialog gives back;
    // paths relative to the scratch folder.
    std::optional<std::string> shown_folder;
    std::optional<std::string> chosen;
    bool overwrite_question = false;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class SaveDialogGtk : public ::testing::TestWithParam<DialogCase> {};

TEST_P(SaveDialogGtk, ShowsTheRequestAndGivesBackTheChoice) {
    const DialogCase& c = GetParam();
    if (fennic::test::in_child_run()) {
        ChildSetup setup;
        ASSERT_NE(setup.parent, nullptr) << "no display";
        const auto dialogs = gtk::make_dialogs_modal_to(GTK_WINDOW(setup.parent));
        Watcher watcher(c.script);
        std::optional<fs::path> chosen;
        if (c.kind == Kind::Save) {
            SaveDialogRequest request;
            if (c.start_folder) request.start_folder = setup.dir / *c.start_folder;
            request.proposed_name = c.proposed_name;
            chosen = dialogs->choose_save_path(request);
        } else {
            chosen = dialogs->choose_folder();
        }
        const Seen& seen = watcher.seen();
        ASSERT_TRUE(seen.chooser);
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.transient_for, GTK_WINDOW(setup.parent));
        if (c.kind == Kind::Save) {
            EXPECT_EQ(seen.name, c.proposed_name);
        }
        if (c.shown_folder) {
            EXPECT_EQ(seen.folder, (setup.dir / *c.shown_folder).string());
        } else if (c.start_folder) {
            EXPECT_NE(seen.folder, (setup.dir / *c.start_folder).string());
        }
        EXPECT_EQ(seen.overwrite_question, c.overwrite_question);
        EXPECT_EQ(chosen, c.chosen ? std::optional<fs::path>(setup.dir / *c.chosen) : std::nullopt);
        return;
    }

    fennic::test::Xvfb display;
    fennic::test::TempDir dir;
    fs::create_directories(dir / "Exports");
    fennic::test::write_file(dir / "Exports" / "old.pdf", "old");
    for (const char* sub : {"home", "config", "data", "cache"}) fs::create_directories(dir / sub);

    const auto outcome = fennic::test::run_current_test_in_child({
        {"DISPLAY", display.display()},
        {"FENNIC_DIALOG_DIR", dir.path().string()},
        {"HOME", (dir / "home").string()},
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"XDG_DATA_HOME", (dir / "data").string()},
        {"XDG_CACHE_HOME", (dir / "cache").string()},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"LC_ALL", "C"},
    });
    EXPECT_TRUE(outcome.passed()) << outcome.output;
    EXPECT_EQ(fennic::test::read_file(dir / "Exports" / "old.pdf"), "old");
}

void type_name(GtkFileChooser* chooser, const char* name) { gtk_file_chooser_set_current_name(chooser, name); }

std::string exports_folder() { return (fs::path(std::getenv("FENNIC_DIALOG_DIR")) / "Exports").string(); }

INSTANTIATE_TEST_SUITE_P(
    SaveDialog, SaveDialogGtk,
    ::testing::Values(
        DialogCase{"save_cancelled", Kind::Save, "Exports", "report.pdf", Script{}, "Exports",
                   std::nullopt},
        DialogCase{"save_new_name", Kind::Save, "Exports", "report.pdf",
                   Script{[](GtkFileChooser* c) { type_name(c, "picked.bin"); }, GTK_RESPONSE_ACCEPT, GTK_RESPONSE_ACCEPT, nullptr},
                   "Exports", "Exports/picked.bin"},
        DialogCase{"save_over_existing_file_confirmed", Kind::Save, "Exports", "old.pdf",
                   Script{nullptr, GTK_RESPONSE_ACCEPT, GTK_RESPONSE_ACCEPT, nullptr}, "Exports",
                   "Exports/old.pdf", true},
        DialogCase{"save_missing_start_folder_ignored", Kind::Save, "Missing", "report.pdf",
                   Script{}, std::nullopt, std::nullopt},
        DialogCase{"folder_cancelled", Kind::Folder, std::nullopt, "", Script{}, std::nullopt,
                   std::nullopt},
        DialogCase{"folder_picked", Kind::Folder, std::nullopt, "",
                   Script{[](GtkFileChooser* c) {
                              gtk_file_chooser_set_current_folder(c, exports_folder().c_str());
                          },
                          GTK_RESPONSE_ACCEPT, GTK_RESPONSE_ACCEPT,
                          [](GtkFileChooser* c) { return current_folder_of(c) == exports_folder(); }},
                   std::nullopt, "Exports"}),
    [](const ::testing::TestParamInfo<DialogCase>& param_info) {
        return std::string(param_info.param.name);
    });

// Without a display GTK cannot show anything: both dialogs report nothing
// chosen at once instead of failing.
TEST(SaveDialogGtkWithoutDisplay, NothingIsChosen) {
    if (!fennic::test::in_child_run()) {
        const auto outcome = fennic::test::run_current_test_in_child({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_TRUE(outcome.passed()) << outcome.output;
        return;
    }
    EXPECT_FALSE(gtk_init_check(nullptr, nullptr));
    const auto dialogs = make_system_dialogs();
    EXPECT_EQ(dialogs->choose_save_path({std::nullopt, "report.pdf"}), std::nullopt);
    EXPECT_EQ(dialogs->choose_folder(), std::nullopt);
}

}  // namespace
}  // namespace fennic::sys
