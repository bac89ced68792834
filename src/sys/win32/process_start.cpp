#include "sys/win32/process_start.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"
#include "sys/windows_command_line.h"

namespace fennic::sys::win32 {
namespace {
namespace fs = std::filesystem;

Error last_error() { return make_error(system_error_text(::GetLastError())); }

std::wstring variable(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
    if (length == 0 || length >= needed) return {};
    value.resize(length);
    return value;
}

// A program named without a folder is looked for in the folders of this
// process's PATH, in order, with ".exe" added when the name has no
// extension. Unlike CreateProcessW's own search, the current folder and the
// program's own folder are not looked in first, so a file dropped there
// cannot stand in for a system tool.
Result<fs::path> resolve_program(const fs::path& program) {
    if (program.has_root_path() || program.has_parent_path()) return program;
    fs::path name = program;
    if (!name.has_extension()) name += L".exe";
    const std::wstring path = variable(L"PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        std::erase(folder, L'"');
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / name;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return make_error(system_error_text(ERROR_FILE_NOT_FOUND));
}

// The creation attributes that limit inheritance to the given handles.
class InheritedHandles {
public:
    explicit InheritedHandles(const StandardHandles& handles) {
        for (HANDLE h : {handles.input, handles.output, handles.error}) {
            if (std::find(handles_.begin(), handles_.end(), h) == handles_.end()) handles_.push_back(h);
        }
    }
    ~InheritedHandles() {
        if (ready_) ::DeleteProcThreadAttributeList(list());
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    Result<LPPROC_THREAD_ATTRIBUTE_LIST> attributes() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer_.resize(size);
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return last_error();
        ready_ = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return last_error();
        }
        return list();
    }

private:
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data()); }

    std::vector<HANDLE> handles_;
    std::vector<unsigned char> buffer_;
    bool ready_ = false;
};

Result<UniqueHandle> make_job(bool kill_on_close) {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return last_error();
    if (kill_on_close) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            return last_error();
        }
    }
    return job;
}

}  // namespace

Result<UniqueHandle> open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!null_device) return last_error();
    return null_device;
}

Result<StartedProcess> start_process(const SpawnOptions& options, const StandardHandles& handles) {
    FENNIC_TRY(program, resolve_program(options.program));
    // The first word is the program as the caller named it, as a C runtime
    // expects to find it in argv[0].
    std::wstring command_line = to_wide(windows_command_line(to_utf8(options.program.native()), options.args));

    std::optional<std::wstring> block;
    if (options.environment) block = environment_block(*options.environment);
    std::optional<std::wstring> folder;
    if (options.working_dir) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(*options.working_dir, ec);
        folder = ec ? options.working_dir->native() : absolute.native();
    }

    StartedProcess started;
    const bool in_job = !options.detached && (options.own_process_group || options.kill_with_parent);
    if (in_job) {
        FENNIC_TRY(job, make_job(options.kill_with_parent));
        started.job = std::move(*job);
        started.job_kills_on_close = options.kill_with_parent;
    }

    InheritedHandles inherited(handles);
    FENNIC_TRY(attributes, inherited.attributes());
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = handles.input;
    info.StartupInfo.hStdOutput = handles.output;
    info.StartupInfo.hStdError = handles.error;
    info.lpAttributeList = *attributes;

    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
    if (options.detached) {
        // No console at all, and out of any job this process was started
        // in, so that it outlives this process.
        flags |= DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
    } else {
        // A console program gets no console window of its own.
        flags |= CREATE_NO_WINDOW;
    }
    // The child joins its job before it runs its first instruction, so
    // whatever it starts joins it too.
    if (in_job) flags |= CREATE_SUSPENDED;

    PROCESS_INFORMATION info_out{};
    const auto create = [&](DWORD creation_flags) {
        return ::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE, creation_flags,
                                block ? block->data() : nullptr, folder ? folder->c_str() : nullptr,
                                &info.StartupInfo, &info_out);
    };
    BOOL created = create(flags);
    if (!created && options.detached && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A job that allows no breakaway: the helper stays in it.
        created = create(flags & ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB));
    }
    if (!created) return last_error();
    started.process.reset(info_out.hProcess);
    UniqueHandle thread(info_out.hThread);
    started.id = info_out.dwProcessId;

    if (in_job) {
        if (!::AssignProcessToJobObject(started.job.get(), started.process.get())) {
            const DWORD error = ::GetLastError();
            ::TerminateProcess(started.process.get(), 1);
            ::WaitForSingleObject(started.process.get(), INFINITE);
            return make_error(system_error_text(error));
        }
        ::ResumeThread(thread.get());
    }
    return started;
}

}  // namespace fennic::sys::win32
