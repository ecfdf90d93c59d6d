// What only Win32 can tell the wine suite, printed as plain text lines (built with mingw-w64, run under wine):
//   winprobe windows       every window: top-level ones and the children of desktop icon views, with owner and state
//   winprobe link <file>   a shortcut's target, working folder and arguments
//   winprobe iconview      builds a desktop icon view (Progman, SHELLDLL_DefView, SysListView32) and keeps it
//                          until killed
//   winprobe shell         waits for the shell's tray window, prints it, and stays until killed: wine closes its
//                          desktop process, tray and all, a few seconds after its last program ends
//   winprobe forget <exe>  takes icon 0 of each of the program's windows out of the tray, as a shell that
//                          restarts has forgotten them
//   winprobe taskbarcreated  announces a new taskbar to every top-level window, as Windows' shell does when it
//                          starts (at sign-in, after a crash); wine's own shell does not
//   winprobe foreground    the window wine takes as the foreground one, as `windows` prints it
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

void printWide(const wchar_t *text)
{
    char utf8[2048];
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::fputs(length > 0 ? utf8 : "", stdout);
}

// The owning program's file name ("velmora.exe"), or "?" when the process cannot be asked.
void ownerName(HWND window, wchar_t (&name)[MAX_PATH])
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t path[MAX_PATH] = L"?";
    DWORD size = MAX_PATH;
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        if (!QueryFullProcessImageNameW(process, 0, path, &size))
            std::wcscpy(path, L"?");
        CloseHandle(process);
    }
    const wchar_t *slash = std::wcsrchr(path, L'\\');
    std::wcscpy(name, slash ? slash + 1 : path);
}

void printOwner(HWND window)
{
    wchar_t name[MAX_PATH];
    ownerName(window, name);
    printWide(name);
}

// Wine's tray windows: the shell's (Shell_TrayWnd) and the one its X11 driver shows the icons in.
bool isTrayWindow(const wchar_t *className)
{
    wchar_t lower[256] = L"";
    for (int i = 0; className[i] && i < 255; ++i)
        lower[i] = wchar_t(std::towlower(className[i]));
    return std::wcsstr(lower, L"tray") != nullptr;
}

// One tab-separated line: handle, owner, class, visible, rectangle, topmost, parent handle and class, title.
void printWindow(HWND window)
{
    wchar_t className[256] = L"";
    GetClassNameW(window, className, 256);
    wchar_t title[256] = L"";
    GetWindowTextW(window, title, 256);
    RECT rect{};
    GetWindowRect(window, &rect);
    const bool topmost = GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST;
    // GetParent reports the owner for pop-ups; the window tree is what the suite asks about.
    HWND parent = GetAncestor(window, GA_PARENT);
    wchar_t parentClass[256] = L"";
    if (parent != GetDesktopWindow())
        GetClassNameW(parent, parentClass, 256);
    else
        parent = nullptr;

    std::printf("%llu\t", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    printOwner(window);
    std::printf("\t");
    printWide(className);
    std::printf("\t%d\t%ld\t%ld\t%ld\t%ld\t%d\t%llu\t", IsWindowVisible(window) ? 1 : 0, rect.left, rect.top,
                rect.right, rect.bottom, topmost ? 1 : 0,
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)));
    printWide(parentClass);
    std::printf("\t");
    printWide(title);
    std::printf("\n");
}

BOOL CALLBACK printChild(HWND window, LPARAM)
{
    printWindow(window);
    return TRUE;
}

BOOL CALLBACK printTopLevel(HWND window, LPARAM)
{
    printWindow(window);
    // The icons in a tray window are its children: their places are where a click reaches a program's icon.
    wchar_t className[256] = L"";
    GetClassNameW(window, className, 256);
    if (isTrayWindow(className))
        EnumChildWindows(window, printChild, 0);
    // A panel on the desktop is a child of the icon view; the rest of the children matter to nobody here.
    HWND view = FindWindowExW(window, nullptr, L"SHELLDLL_DefView", nullptr);
    HWND list = view ? FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
    if (list) {
        printWindow(view);
        printWindow(list);
        EnumChildWindows(list, printChild, 0);
    }
    return TRUE;
}

int printWindows()
{
    EnumWindows(printTopLevel, 0);
    return 0;
}

int printLink(const wchar_t *file)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    IShellLinkW *link = nullptr;
    IPersistFile *persist = nullptr;
    int status = 1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void **>(&link)))
        && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist)))
        && SUCCEEDED(persist->Load(file, STGM_READ))) {
        wchar_t text[MAX_PATH * 2] = L"";
        link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
        std::printf("target=");
        printWide(text);
        text[0] = L'\0';
        link->GetWorkingDirectory(text, MAX_PATH * 2);
        std::printf("\nworkdir=");
        printWide(text);
        text[0] = L'\0';
        link->GetArguments(text, MAX_PATH * 2);
        std::printf("\narguments=");
        printWide(text);
        std::printf("\n");
        status = 0;
    }
    if (persist)
        persist->Release();
    if (link)
        link->Release();
    CoUninitialize();
    return status;
}

HWND makeWindow(const wchar_t *className, DWORD style, HWND parent, int width, int height)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, L"", style, 0, 0, width, height, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Hidden, so it covers nothing on the X screen: the suite asks about the window tree, not the pixels.
int keepIconView()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HWND top = makeWindow(L"Progman", WS_POPUP, nullptr, width, height);
    HWND view = makeWindow(L"SHELLDLL_DefView", WS_CHILD | WS_VISIBLE, top, width, height);
    HWND list = makeWindow(L"SysListView32", WS_CHILD | WS_VISIBLE, view, width, height);
    if (!list)
        return 1;
    std::printf("iconview=%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(list)));
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

// A hidden top-level window and its message loop keep this program on wine's desktop.
int keepShell()
{
    HWND tray = nullptr;
    for (int wait = 0; wait < 600 && !(tray = FindWindowW(L"Shell_TrayWnd", nullptr)); ++wait)
        Sleep(100);
    if (!tray || !makeWindow(L"WinprobeShellUser", WS_POPUP, nullptr, 1, 1))
        return 1;
    std::printf("shell=%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(tray)));
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

struct Forgetting
{
    const wchar_t *program;
    int forgotten;
};

BOOL CALLBACK forgetIcon(HWND window, LPARAM parameter)
{
    auto *forgetting = reinterpret_cast<Forgetting *>(parameter);
    wchar_t name[MAX_PATH];
    ownerName(window, name);
    if (_wcsicmp(name, forgetting->program) != 0)
        return TRUE;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 0;
    forgetting->forgotten += Shell_NotifyIconW(NIM_DELETE, &icon) ? 1 : 0;
    return TRUE;
}

// Succeeds when the tray had an icon of the program to forget.
int forgetIcons(const wchar_t *program)
{
    Forgetting forgetting{program, 0};
    EnumWindows(forgetIcon, reinterpret_cast<LPARAM>(&forgetting));
    std::printf("forgotten=%d\n", forgetting.forgotten);
    return forgetting.forgotten > 0 ? 0 : 1;
}

int printForeground()
{
    HWND window = GetForegroundWindow();
    if (!window)
        return 1;
    printWindow(window);
    return 0;
}

int announceTaskbar()
{
    const UINT created = RegisterWindowMessageW(L"TaskbarCreated");
    return created && SendNotifyMessageW(HWND_BROADCAST, created, 0, 0) ? 0 : 1;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t *command = argc > 1 ? argv[1] : L"";
    if (std::wcscmp(command, L"windows") == 0)
        return printWindows();
    if (std::wcscmp(command, L"link") == 0 && argc > 2)
        return printLink(argv[2]);
    if (std::wcscmp(command, L"iconview") == 0)
        return keepIconView();
    if (std::wcscmp(command, L"shell") == 0)
        return keepShell();
    if (std::wcscmp(command, L"forget") == 0 && argc > 2)
        return forgetIcons(argv[2]);
    if (std::wcscmp(command, L"taskbarcreated") == 0)
        return announceTaskbar();
    if (std::wcscmp(command, L"foreground") == 0)
        return printForeground();
    std::fputs("usage: winprobe windows | link <file> | iconview | shell | forget <exe> | taskbarcreated"
               " | foreground\n",
               stderr);
    return 2;
}
