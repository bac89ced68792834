#include "sys/win32/dialogs.h"

#include <windows.h>
#include <shobjidl.h>

#include "sys/win32/com_apartment.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace {

using win32::ComApartment;
using win32::ComRef;

// The file-system path of the item the user chose, or nothing when the
// choice is not a folder or file on a disk.
std::optional<std::filesystem::path> chosen_path(IFileDialog& dialog) {
    ComRef<IShellItem> item;
    if (FAILED(dialog.GetResult(item.put()))) return std::nullopt;
    PWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) return std::nullopt;
    std::filesystem::path path{std::wstring(name)};
    ::CoTaskMemFree(name);
    return path;
}

// Adds `wanted` to the dialog's options. FOS_NOCHANGEDIR: browsing must not
// move the program's working folder.
bool add_options(IFileDialog& dialog, FILEOPENDIALOGOPTIONS wanted) {
    FILEOPENDIALOGOPTIONS options = 0;
    return SUCCEEDED(dialog.GetOptions(&options)) &&
           SUCCEEDED(dialog.SetOptions(options | wanted | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR));
}

class ShellDialogs final : public Dialogs {
public:
    explicit ShellDialogs(HWND owner) : owner_(owner) {}

    std::optional<std::filesystem::path> choose_save_path(const SaveDialogRequest& request) override {
        const ComApartment com;
        if (!com.ok()) return std::nullopt;
        ComRef<IFileSaveDialog> dialog;
        if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                      reinterpret_cast<void**>(dialog.put())))) {
            return std::nullopt;
        }
        // The dialog asks before an existing file is chosen.
        if (!add_options(*dialog.get(), FOS_OVERWRITEPROMPT)) return std::nullopt;
        if (FAILED(dialog->SetFileName(win32::to_wide(request.proposed_name).c_str()))) return std::nullopt;
        if (request.start_folder) {
            // A folder the shell cannot make an item of is left out: the
            // dialog then opens where it would anyway.
            ComRef<IShellItem> folder;
            if (SUCCEEDED(::SHCreateItemFromParsingName(request.start_folder->c_str(), nullptr, IID_IShellItem,
                                                        reinterpret_cast<void**>(folder.put())))) {
                dialog->SetFolder(folder.get());
            }
        }
        // Cancelling answers HRESULT_FROM_WIN32(ERROR_CANCELLED); every
        // failure means nothing was chosen.
        if (FAILED(dialog->Show(owner_))) return std::nullopt;
        return chosen_path(*dialog.get());
    }

    std::optional<std::filesystem::path> choose_folder() override {
        const ComApartment com;
        if (!com.ok()) return std::nullopt;
        ComRef<IFileOpenDialog> dialog;
        if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                      reinterpret_cast<void**>(dialog.put())))) {
            return std::nullopt;
        }
        if (!add_options(*dialog.get(), FOS_PICKFOLDERS)) return std::nullopt;
        if (FAILED(dialog->Show(owner_))) return std::nullopt;
        return chosen_path(*dialog.get());
    }

private:
    HWND owner_;
};

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs() { return std::make_unique<ShellDialogs>(nullptr); }

std::unique_ptr<Dialogs> win32::make_dialogs_owned_by(HWND owner) { return std::make_unique<ShellDialogs>(owner); }

}  // namespace fennic::sys
