#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/os_error.h"
#include "platform/thread.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide.h"

namespace vakr::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::unexpected<std::string> start_error(const std::string& what) {
    return fail(what + ": " + last_os_error().text);
}

// The system folder, where rundll32.exe, hostname.exe and their kind live.
std::wstring system_folder() {
    std::array<wchar_t, MAX_PATH> buffer{};
    const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return {};
    return std::wstring(buffer.data(), length);
}

// Where a bare program name is looked for: the system folder, then the absolute folders of
// PATH. Never the program's own folder or the current folder, which Windows would search first
// and where anybody may have put a program of that name; a relative PATH entry would name the
// current folder again.
std::vector<std::filesystem::path> program_folders() {
    std::vector<std::filesystem::path> folders;
    if (std::wstring system = system_folder(); !system.empty())
        folders.emplace_back(std::move(system));
    const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (needed == 0)
        return folders;
    std::wstring path(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"PATH", path.data(), needed);
    path.resize(length < needed ? length : 0);
    std::wstring_view rest(path);
    while (!rest.empty()) {
        const auto end = rest.find(L';');
        std::filesystem::path folder(rest.substr(0, end));
        rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end + 1);
        if (folder.is_absolute())
            folders.push_back(std::move(folder));
    }
    return folders;
}

// The executable for `program`: a name with a folder in it as it is, a bare one (".exe" added
// when it has no extension) from program_folders(). Empty when there is none.
std::wstring resolve_program(const std::string& program) {
    std::filesystem::path name(win32::widen(program));
    if (program.find_first_of("\\/:") != std::string::npos)
        return name.native();
    if (!name.has_extension())
        name += L".exe";
    for (const auto& folder : program_folders()) {
        const std::filesystem::path candidate = folder / name;
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return candidate.native();
    }
    return {};
}

Handle open_null(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE handle = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, 0, nullptr);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Starts the program with exactly these three standard handles inherited, nothing else: no
// console window, no socket (Windows makes sockets inheritable), no lock file of ours, no pipe
// of a spawn running at the same time. The handles must be inheritable themselves.
Result<Handle> spawn(const std::string& program, const std::vector<std::string>& arguments,
                     HANDLE input, HANDLE output, HANDLE error) {
    const std::wstring executable = resolve_program(program);
    if (executable.empty())
        return fail(program + ": " + os_error_text(ERROR_FILE_NOT_FOUND));
    std::wstring command = win32::widen(win32::quote_command_line(program, arguments));

    // Each handle once: the list refuses a repeated entry, and output and error may be one.
    std::vector<HANDLE> inherited;
    for (const HANDLE handle : {input, output, error}) {
        if (std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
            inherited.push_back(handle);
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return start_error("cannot prepare the child process");
    const bool listed = UpdateProcThreadAttribute(
        attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
        inherited.size() * sizeof(HANDLE), nullptr, nullptr);
    if (!listed) {
        DeleteProcThreadAttributeList(attributes);
        return start_error("cannot prepare the child process");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    // Inheritance stays on, but only for the handles of the list.
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(executable.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                        nullptr, &startup.StartupInfo, &process);
    const DWORD failure = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!started)
        return fail(program + ": " + os_error_text(static_cast<int>(failure)));
    CloseHandle(process.hThread);
    return Handle(process.hProcess);
}

}  // namespace

Result<CapturedRun> run_and_capture(const std::string& program,
                                    const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
        return start_error("cannot prepare the child process");
    Handle reader(read_end);
    Handle writer(write_end);
    // Only the child's end is inherited.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    Handle input = open_null(GENERIC_READ);
    Handle discard = open_null(GENERIC_WRITE);
    if (!input || !discard)
        return start_error("cannot prepare the child process");

    auto child = spawn(program, arguments, input.get(), writer.get(), discard.get());
    writer.reset();  // the pipe ends when the child's copy closes
    if (!child)
        return std::unexpected(child.error());

    CapturedRun run;
    std::array<char, 4096> buffer{};
    DWORD got = 0;
    while (ReadFile(reader.get(), buffer.data(), buffer.size(), &got, nullptr) && got > 0)
        run.standard_output.append(buffer.data(), got);
    DWORD code = 0;
    if (WaitForSingleObject(child->get(), INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(child->get(), &code)) {
        run.exited = true;
        run.exit_code = static_cast<int>(code);
    }
    return run;
}

Status start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    Handle input = open_null(GENERIC_READ);
    Handle discard = open_null(GENERIC_WRITE);  // output and error alike
    if (!input || !discard)
        return start_error("cannot prepare the child process");
    auto child = spawn(program, arguments, input.get(), discard.get(), discard.get());
    if (!child)
        return std::unexpected(child.error());
    // Nothing needs the exit status: the thread only holds the process handle until the end.
    // Without a thread the handle is simply closed; the process runs on either way.
    const HANDLE process = child->release();
    const Status waiting = start_detached_thread([process] {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    });
    if (!waiting)
        CloseHandle(process);
    return ok();
}

CommandLine browser_launch_command(const std::string& address) {
    const std::wstring folder = system_folder();
    const std::string program =
        folder.empty() ? std::string("rundll32") : win32::narrow(folder) + "\\rundll32.exe";
    return {program, {"url.dll,FileProtocolHandler", address}};
}

}  // namespace vakr::platform
