// What only Win32 can tell the wine suite, printed as plain text lines (built with mingw-w64, run under wine):
//   winprobe windows       every window: top-level ones and the children of desktop icon views, with owner and state
//   winprobe link <file>   a shortcut's target, working folder and arguments
//   winprobe iconview      builds a desktop icon view (Progman, SHELLDLL_DefView, SysListView32) and keeps it
//                          until killed
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>

namespace {

void printWide(const wchar_t *text)
{
    char utf8[2048];
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::fputs(length > 0 ? utf8 : "", stdout);
}

// The owning program's file name ("velmora.exe"), or "?" when the process cannot be asked.
void printOwner(HWND window)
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
    printWide(slash ? slash + 1 : path);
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
    std::fputs("usage: winprobe windows | link <file> | iconview\n", stderr);
    return 2;
}
