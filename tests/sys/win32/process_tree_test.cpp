// Parent lines of real processes: this test program, node.exe children and a
// grandchild that one of them starts.
#include "sys/win32/process_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/win32/node_child.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys::win32 {
namespace {

using namespace std::chrono_literals;

// A grandchild started by a node.exe child, ended by its id when the object
// goes (its parent is ended after it, by the child's own object).
class Grandchild {
public:
    explicit Grandchild(const test::TempDir& dir)
        : pid_file_(dir / "grandchild-pid"),
          child_(test::start_node({"-e",
                  "const fs=require('fs');const c=require('child_process').spawn(process.execPath,"
                  "['-e','setInterval(()=>{},1000)'],{stdio:'ignore'});"
                  "fs.writeFileSync(process.env.PID_FILE+'.tmp',String(c.pid));"
                  "fs.renameSync(process.env.PID_FILE+'.tmp',process.env.PID_FILE);setInterval(()=>{},1000)"},
                                  dir.path(), dir / "child.out", {{"PID_FILE", to_utf8(pid_file_.wstring())}})) {
        if (const auto pid = test::wait_for_number_file(*child_, pid_file_, 60s)) {
            pid_ = static_cast<DWORD>(*pid);
            // Opened while the child still holds it, so the handle is the
            // grandchild's and not a later process's with the same id.
            handle_ = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid_);
        }
    }
    ~Grandchild() {
        if (handle_ != nullptr) {
            ::TerminateProcess(handle_, 1);
            ::WaitForSingleObject(handle_, INFINITE);
            ::CloseHandle(handle_);
        }
    }
    DWORD pid() const { return pid_; }
    DWORD parent_pid() const { return test::pid_of(*child_); }
    bool started() const { return handle_ != nullptr; }

private:
    std::filesystem::path pid_file_;
    std::unique_ptr<test::Win32Child> child_;
    DWORD pid_ = 0;
    HANDLE handle_ = nullptr;
};

TEST(Win32ProcessTree, ALineOfParentsLeadsBackToTheAncestor) {
    test::TempDir dir;
    Grandchild grandchild(dir);
    ASSERT_TRUE(grandchild.started()) << test::read_file(dir / "child.out");
    const auto sibling_process = test::start_node({"-e", "setInterval(()=>{},1000)"}, dir.path(), dir / "sibling.out");
    const DWORD sibling = test::pid_of(*sibling_process);
    const DWORD self = ::GetCurrentProcessId();

    struct Case {
        const char* what;
        DWORD candidate;
        DWORD ancestor;
        bool descends;
    };
    const Case cases[] = {
        {"itself", self, self, true},
        {"child of this process", sibling, self, true},
        {"grandchild of this process", grandchild.pid(), self, true},
        {"grandchild of its parent", grandchild.pid(), grandchild.parent_pid(), true},
        {"parent of the grandchild", grandchild.parent_pid(), grandchild.pid(), false},
        {"this process under its child", self, sibling, false},
        {"grandchild under an unrelated child", grandchild.pid(), sibling, false},
        {"sibling under the grandchild's parent", sibling, grandchild.parent_pid(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(process_descends_from(c.candidate, c.ancestor), c.descends) << c.what;
    }
}

}  // namespace
}  // namespace fennic::sys::win32
