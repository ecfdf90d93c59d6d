; Velmora's Windows installer: a per-user install, no administrator rights. scripts/package-windows.sh runs
;   makensis -DVERSION=<x.y> -DFILE_VERSION=<a.b.c.d> -DSOURCE=<installed folder> -DFILES=<file list .nsh>
;            -DICON=<.ico> -DOUTFILE=<.exe> velmora.nsi
; Command line: /S silent, /AUTOSTART=0 no start at sign-in, /URL=<address> the schedule's or calendar's address
; (in quotes when it holds spaces; spaces around it are dropped; of two /URL= the last one wins), /PANEL=<name> the
; named panel that address is for (made if new).

Unicode true
; 64-bit stubs: the programs are 64-bit, and wine64 alone cannot start a 32-bit installer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file that cannot be written fails the install rather than leaving it mixed.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"
!define PUBLISHER "The Velmora developers"
; The panel keeps its settings and schedule in its working folder.
!define DATA_DIR "$APPDATA\Velmora"

Name "Velmora"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velmora"
BrandingText "Velmora ${VERSION}"

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Velmora"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Velmora ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Velmora now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartVelmora
!insertmacro MUI_PAGE_COMPONENTS
Page custom ScheduleAddressPage ScheduleAddressLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "-Close a running panel"
    Call CloseRunningPanel
SectionEnd

; The address from /URL= or the address page; empty keeps the settings as they are (or the sample, at first).
Var ScheduleUrl
Var ScheduleUrlField
; The longest address taken whole: what an NSIS string holds, with room for its percent-encoded form. A longer
; one is refused, never cut.
!define MAX_URL_LENGTH 1000
; The named panel from /PANEL=, and the folder the address goes to: that panel's, or the default panel's.
Var PanelName
Var PanelDir

; Before the program's own section, so that a first install with an address gets no sample settings there.
Section "-Schedule address"
    SetShellVarContext current
    ; A named panel's folder is enough for the program to start it with the others; it writes the first-start
    ; sample itself when no address comes.
    CreateDirectory "$PanelDir"
    ${If} $ScheduleUrl != ""
        ; Only these two keys: whatever else an existing file holds stays. Quoted, as the panel's settings reader
        ; would otherwise cut an address at a comma. Windows writes an INI file in the ANSI code page, and the
        ; panel reads UTF-8: the address goes in as ASCII, its other characters percent-encoded as UTF-8.
        WriteINIStr "$PanelDir\velmora-config.ini" "time" "url" '"$ScheduleUrl"'
        WriteINIStr "$PanelDir\velmora-config.ini" "time" "online" "true"
    ${EndIf}
SectionEnd

Section "Velmora" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    SetShellVarContext current
    CreateDirectory "${DATA_DIR}"
    ; First install only: a sample schedule and the network off, so the panel counts down at once, even offline.
    ${IfNot} ${FileExists} "${DATA_DIR}\velmora-config.ini"
    ${AndIfNot} ${FileExists} "${DATA_DIR}\time.json"
        Call WriteSample
        FileOpen $0 "${DATA_DIR}\velmora-config.ini" w
        FileWrite $0 "[time]$\r$\nonline=false$\r$\n"
        FileClose $0
    ${EndIf}

    ; A shortcut's working folder is the output path when it is made.
    SetOutPath "${DATA_DIR}"
    CreateDirectory "$SMPROGRAMS"
    ; --all: the named panels start with the default one.
    CreateShortCut "$SMPROGRAMS\Velmora.lnk" "$INSTDIR\velmora.exe" "--all" "$INSTDIR\velmora.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velmora"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmora.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start Velmora when I sign in" SecAutostart
    SetShellVarContext current
    SetOutPath "${DATA_DIR}"
    CreateDirectory "$SMSTARTUP" ; a fresh profile may not have it yet
    CreateShortCut "$SMSTARTUP\Velmora.lnk" "$INSTDIR\velmora.exe" "--all" "$INSTDIR\velmora.exe" 0
SectionEnd

; The settings file opens in Notepad; the panel reads it at start.
Section "-Settings shortcuts"
    SetShellVarContext current
    SetOutPath "${DATA_DIR}"
    CreateShortCut "$SMPROGRAMS\Velmora settings.lnk" "$WINDIR\notepad.exe" '"${DATA_DIR}\velmora-config.ini"'
    CreateShortCut "$SMPROGRAMS\Velmora data folder.lnk" "${DATA_DIR}"
SectionEnd

; Installing again without the choice takes back the sign-in start of an earlier install.
Section "-Without start at sign-in"
    ${IfNot} ${SectionIsSelected} ${SecAutostart}
        Delete "$SMSTARTUP\Velmora.lnk"
    ${EndIf}
SectionEnd

Function .onInit
    Call ReadUrlOption
    Call ReadPanelOption
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/AUTOSTART=" $1
    ${IfNot} ${Errors}
    ${AndIf} $1 == "0"
        !insertmacro UnselectSection ${SecAutostart}
    ${EndIf}
FunctionEnd

; /URL= takes the rest of its argument: GetOptions would stop at the first '/' of "http://". The value ends at a
; space, or, in quotes ("/URL=…" or /URL="…"), at the closing quote. Of two /URL= the last one wins, as a later
; option overrides an earlier one. An option counts only at the start of an argument, never inside an address.
Function ReadUrlOption
    ; $CMDLINE holds no more than an NSIS string: a command line longer than that may have lost part of an address.
    System::Call 'kernel32::GetCommandLineW() p .r0'
    System::Call 'kernel32::lstrlenW(p r0) i .r1'
    ${If} $1 >= ${NSIS_MAX_STRLEN}
        StrCpy $0 "The command line is longer than Velmora's installer can read (${NSIS_MAX_STRLEN} characters)."
        Call RefuseAddress
    ${EndIf}
    ${GetParameters} $0
    StrLen $1 $0
    StrCpy $2 0
    StrCpy $ScheduleUrl ""
    ${Do}
        ${If} $2 >= $1
            ${Break}
        ${EndIf}
        ; At the start of an argument.
        StrCpy $3 $0 1 $2
        ${If} $3 == " "
        ${OrIf} $3 == "$\t"
            IntOp $2 $2 + 1
            ${Continue}
        ${EndIf}
        StrCpy $4 "" ; the quote the argument began with
        ${If} $3 == '"'
            StrCpy $4 '"'
            IntOp $2 $2 + 1
        ${EndIf}
        StrCpy $3 $0 5 $2
        ${If} $3 == "/URL=" ; StrCmp is case-insensitive: /url= too
            IntOp $2 $2 + 5
            StrCpy $5 $0 1 $2
            ${If} $5 == '"'
                StrCpy $4 '"'
                IntOp $2 $2 + 1
            ${EndIf}
            StrCpy $ScheduleUrl ""
        ${Else}
            StrCpy $3 "" ; another argument: passed over
        ${EndIf}
        ; To the argument's end, keeping the address of a /URL= argument.
        ${Do}
            StrCpy $5 $0 1 $2
            ${If} $5 == ""
                ${Break}
            ${EndIf}
            IntOp $2 $2 + 1
            ${If} $4 == '"'
                ${If} $5 == '"'
                    ${Break}
                ${EndIf}
            ${ElseIf} $5 == " "
            ${OrIf} $5 == "$\t"
                ${Break}
            ${ElseIf} $5 == '"'
                StrCpy $4 '"' ; a quote inside the argument: to the next one
                ${Continue}
            ${EndIf}
            ${If} $3 == "/URL="
                StrCpy $ScheduleUrl "$ScheduleUrl$5"
            ${EndIf}
        ${Loop}
    ${Loop}
    Push $ScheduleUrl
    Call PrepareAddress
    Pop $ScheduleUrl
    ${If} $ScheduleUrl == "/"
        StrCpy $0 "The address given with /URL= is longer than ${MAX_URL_LENGTH} characters (percent-encoded)."
        Call RefuseAddress
    ${EndIf}
FunctionEnd

; A silent run ends with exit status 3 and nothing changed; otherwise the user hears why first.
Function RefuseAddress
    MessageBox MB_OK|MB_ICONSTOP "$0$\r$\nNothing was installed or changed." /SD IDOK
    SetErrorLevel 3
    Quit
FunctionEnd

; The address as it is written: white space around it dropped (a paste brings it along), and every character
; outside printable ASCII, and '"', percent-encoded as its UTF-8 bytes (escapes already there stay), which the
; panel reads back as the same address (a host's too: it becomes the host's IDN form). "/" when the result would
; not fit in ${MAX_URL_LENGTH} characters.
Function PrepareAddress
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    ; Trimmed of spaces, tabs and line breaks at both ends.
    ${Do}
        StrCpy $1 $0 1
        ${If} $1 != " "
        ${AndIf} $1 != "$\t"
        ${AndIf} $1 != "$\r"
        ${AndIf} $1 != "$\n"
            ${Break}
        ${EndIf}
        StrCpy $0 $0 "" 1
    ${Loop}
    ${Do}
        StrCpy $1 $0 1 -1
        ${If} $1 != " "
        ${AndIf} $1 != "$\t"
        ${AndIf} $1 != "$\r"
        ${AndIf} $1 != "$\n"
            ${Break}
        ${EndIf}
        StrCpy $0 $0 -1
    ${Loop}
    ${If} $0 == ""
        Goto done
    ${EndIf}
    ; The UTF-8 bytes, one at a time, from a buffer Windows fills.
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i -1, p 0, i 0, p 0, p 0) i .r1'
    System::Alloc $1
    Pop $2
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i -1, p r2, i r1, p 0, p 0) i .r1'
    StrCpy $0 ""
    StrCpy $3 0
    IntOp $1 $1 - 1 ; without the terminating zero
    ${DoWhile} $3 < $1
        System::Int64Op $2 + $3
        Pop $4
        System::Call '*$4(&i1 .r5)'
        IntOp $5 $5 & 0xFF
        ${If} $5 > 0x20
        ${AndIf} $5 < 0x7F
        ${AndIf} $5 != 0x22
            IntFmt $6 "%c" $5
        ${Else}
            IntFmt $6 "%%%02X" $5
        ${EndIf}
        StrLen $4 $0
        ${If} $4 > ${MAX_URL_LENGTH}
            StrCpy $0 "/"
            ${Break}
        ${EndIf}
        StrCpy $0 "$0$6"
        IntOp $3 $3 + 1
    ${Loop}
    System::Free $2
    StrLen $4 $0
    ${If} $4 > ${MAX_URL_LENGTH}
        StrCpy $0 "/"
    ${EndIf}
    done:
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Refuses a /PANEL= name that is no folder name on Windows and Linux alike, as the program does: the installer
; says so (exit status 2 when silent) and changes nothing.
!macro RefusePanel WHY
    MessageBox MB_OK|MB_ICONSTOP "Cannot name a panel $\"$PanelName$\": ${WHY}." /SD IDOK
    SetErrorLevel 2
    Quit
!macroend

Function ReadPanelOption
    SetShellVarContext current
    StrCpy $PanelDir "${DATA_DIR}"
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PANEL=" $PanelName
    ${If} ${Errors}
        StrCpy $PanelName ""
        Return
    ${EndIf}
    StrLen $1 $PanelName
    ${If} $1 == 0
        !insertmacro RefusePanel "the name is empty"
    ${ElseIf} $1 > 64
        !insertmacro RefusePanel "the name is longer than 64 characters"
    ${EndIf}
    StrCpy $2 $PanelName 1
    StrCpy $3 $PanelName 1 -1
    ${If} $2 == " "
    ${OrIf} $3 == " "
        !insertmacro RefusePanel "the name begins or ends with a space"
    ${ElseIf} $3 == "."
        !insertmacro RefusePanel "the name ends with a dot"
    ${EndIf}
    StrCpy $2 0
    ${Do}
        ${If} $2 >= $1
            ${Break}
        ${EndIf}
        StrCpy $3 $PanelName 1 $2
        ; The control characters, C0, DEL and C1, made one by one: NSIS writes no others literally.
        StrCpy $4 1
        ${Do}
            IntFmt $5 "%c" $4
            ${If} $3 == $5
                !insertmacro RefusePanel "the name holds a control character"
            ${EndIf}
            IntOp $4 $4 + 1
            ${If} $4 == 32
                StrCpy $4 127
            ${EndIf}
        ${LoopUntil} $4 > 159
        ${If} $3 == "/"
        ${OrIf} $3 == "\"
        ${OrIf} $3 == ":"
        ${OrIf} $3 == "*"
        ${OrIf} $3 == "?"
        ${OrIf} $3 == '"'
        ${OrIf} $3 == "<"
        ${OrIf} $3 == ">"
        ${OrIf} $3 == "|"
            !insertmacro RefusePanel "the name holds '$3'"
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
    ; Windows takes "NUL.txt" for the device as well: the part before the first dot counts. StrCmp ignores case.
    StrCpy $2 0
    ${Do}
        StrCpy $3 $PanelName 1 $2
        ${If} $3 == "."
        ${OrIf} $3 == ""
            ${Break}
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
    StrCpy $3 $PanelName $2
    StrCpy $4 $3 3
    StrCpy $5 $3 1 3
    ${If} $3 == "CON"
    ${OrIf} $3 == "PRN"
    ${OrIf} $3 == "AUX"
    ${OrIf} $3 == "NUL"
        !insertmacro RefusePanel "the name is a Windows device name"
    ${EndIf}
    ${If} $2 == 4
    ${AndIf} $5 >= 1
    ${AndIf} $5 <= 9
    ${If} $4 == "COM"
    ${OrIf} $4 == "LPT"
        !insertmacro RefusePanel "the name is a Windows device name"
    ${EndIf}
    ${EndIf}
    StrCpy $PanelDir "${DATA_DIR}\panels\$PanelName"
FunctionEnd

; Asked on a first install only: settings that exist are the user's, and /URL= is the way to change them.
Function ScheduleAddressPage
    SetShellVarContext current
    ${If} ${FileExists} "$PanelDir\velmora-config.ini"
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Your schedule or calendar address" "Optional: where Velmora gets your events"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 60u "The address of your schedule (a time.json file) or of your calendar: an \
        iCalendar address such as a calendar's secret address or a webcal:// link. Velmora then fetches it with \
        $\"Online$\" (联网) checked.$\r$\n$\r$\nLeave it empty to start with a sample schedule. You can change it \
        later in the Start menu under $\"Velmora settings$\"."
    Pop $0
    ${NSD_CreateText} 0 66u 100% 12u "$ScheduleUrl"
    Pop $ScheduleUrlField
    nsDialogs::Show
FunctionEnd

; An address too long to take whole keeps the page open, with a message; it is never cut.
Function ScheduleAddressLeave
    SendMessage $ScheduleUrlField ${WM_GETTEXTLENGTH} 0 0 $0
    ${If} $0 > ${MAX_URL_LENGTH}
        MessageBox MB_OK|MB_ICONEXCLAMATION "This address is longer than ${MAX_URL_LENGTH} characters, which the \
            installer cannot take. Leave the field empty and set url= in $\"Velmora settings$\" after the install."
        Abort
    ${EndIf}
    ${NSD_GetText} $ScheduleUrlField $ScheduleUrl
    Push $ScheduleUrl
    Call PrepareAddress
    Pop $ScheduleUrl
    ${If} $ScheduleUrl == "/"
        MessageBox MB_OK|MB_ICONEXCLAMATION "This address, percent-encoded, is longer than ${MAX_URL_LENGTH} \
            characters, which the installer cannot take. Leave the field empty and set url= in $\"Velmora \
            settings$\" after the install."
        StrCpy $ScheduleUrl ""
        Abort
    ${EndIf}
FunctionEnd

; A panel that runs from $INSTDIR keeps its program and DLLs in use, so they could be neither replaced nor
; removed: a mixed install, or files left behind. Before anything changes, each such panel is asked to close with
; WM_CLOSE, which it answers as it answers its tray menu's quit (it saves its place and quits), and the programs'
; files must be free within 20 seconds. Otherwise the user hears of it and nothing is changed; a silent run ends
; with exit status 2.
!define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
!define GENERIC_WRITE 0x40000000
!define OPEN_EXISTING 3
!define FILE_SHARE_ALL 7

!macro ProgramFileInUse NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        System::Call 'kernel32::CreateFileW(w "$INSTDIR\${NAME}", i ${GENERIC_WRITE}, i ${FILE_SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i 0, p 0) p .r1'
        ${If} $1 == -1
            StrCpy $0 1
        ${Else}
            System::Call 'kernel32::CloseHandle(p r1)'
        ${EndIf}
    ${EndIf}
!macroend

!macro ClosePanelFunctions UN
Function ${UN}PostCloseToPanels
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $0 0
    ${Do}
        System::Call 'user32::FindWindowExW(p 0, p r0, p 0, p 0) p .r0'
        ${If} $0 == 0
            ${Break}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
        System::Call 'kernel32::OpenProcess(i ${PROCESS_QUERY_LIMITED_INFORMATION}, i 0, i r1) p .r2'
        ${If} $2 != 0
            System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r3, *i ${NSIS_MAX_STRLEN} r4) i .r1'
            System::Call 'kernel32::CloseHandle(p r2)'
            ${If} $1 != 0
            ${AndIf} $3 == "$INSTDIR\velmora.exe"
                System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
            ${EndIf}
        ${EndIf}
    ${Loop}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; $0 = 1 while a program of $INSTDIR runs: Windows lets no one open a running program's file for writing.
Function ${UN}ProgramsInUse
    Push $1
    StrCpy $0 0
    !insertmacro ProgramFileInUse "velmora.exe"
    !insertmacro ProgramFileInUse "velmora-ics.exe"
    Pop $1
FunctionEnd

Function ${UN}CloseRunningPanel
    Push $0
    Push $1
    retry:
    Call ${UN}PostCloseToPanels
    StrCpy $1 0
    ${Do}
        Call ${UN}ProgramsInUse
        ${If} $0 == 0
            Pop $1
            Pop $0
            Return
        ${EndIf}
        ${If} $1 >= 40
            ${Break}
        ${EndIf}
        Sleep 500
        IntOp $1 $1 + 1
    ${Loop}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Velmora runs from $INSTDIR and did not close.$\r$\nQuit it from its tray menu, then choose Retry." \
        /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort "Velmora is still running: nothing was changed."
FunctionEnd
!macroend
!insertmacro ClosePanelFunctions ""
!insertmacro ClosePanelFunctions "un."

Function StartVelmora
    SetOutPath "${DATA_DIR}"
    Exec '"$INSTDIR\velmora.exe" --all'
FunctionEnd

; Milliseconds since 1970 (UTC) of a FILETIME (100 ns since 1601).
!macro UnixMilliseconds FILETIME RESULT
    System::Int64Op ${FILETIME} - 116444736000000000
    Pop ${RESULT}
    System::Int64Op ${RESULT} / 10000
    Pop ${RESULT}
!macroend

; time.json with events ahead of now, as the Linux launcher writes it: a coffee break in 10 minutes, a review in
; 26 hours 4 minutes, and a release day at local midnight 30 days ahead.
Function WriteSample
    System::Call 'kernel32::GetSystemTimeAsFileTime(*l .r0)'
    System::Call 'kernel32::FileTimeToLocalFileTime(*l r0, *l .r1)'
    System::Int64Op $1 - $0
    Pop $2 ; the local offset, in FILETIME units
    !insertmacro UnixMilliseconds $0 $3
    System::Int64Op $3 + 600000
    Pop $4
    System::Int64Op $3 + 93840000
    Pop $5
    ; Local midnight of today, 30 days on, back in UTC.
    System::Int64Op $1 / 864000000000
    Pop $6
    System::Int64Op $6 * 864000000000
    Pop $6
    System::Int64Op $6 + 25920000000000
    Pop $6
    System::Int64Op $6 - $2
    Pop $6
    !insertmacro UnixMilliseconds $6 $6
    FileOpen $0 "${DATA_DIR}\time.json" w
    FileWrite $0 '[$\r$\n'
    FileWrite $0 '    {"time": $4, "type": "sec", "title": "Sample: coffee break"},$\r$\n'
    FileWrite $0 '    {"time": $5, "type": "sec", "title": "Sample: design review"},$\r$\n'
    FileWrite $0 '    {"time": $6, "type": "day", "title": "Sample: release day"}$\r$\n'
    FileWrite $0 ']$\r$\n'
    FileClose $0
FunctionEnd

Section "-un.Settings shortcuts"
    SetShellVarContext current
    Delete "$SMPROGRAMS\Velmora settings.lnk"
    Delete "$SMPROGRAMS\Velmora data folder.lnk"
SectionEnd

Section "Uninstall"
    Call un.CloseRunningPanel
    SetShellVarContext current
    Delete "$SMPROGRAMS\Velmora.lnk"
    Delete "$SMSTARTUP\Velmora.lnk"
    ; Only what the installer put there, so a folder chosen with /D= never loses anything else.
    !include "${FILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; The user's settings and schedule stay unless they say otherwise; a silent uninstall keeps them.
    ${IfNot} ${Silent}
    ${AndIf} ${FileExists} "${DATA_DIR}\*.*"
        MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION \
            "Also remove your Velmora settings and schedule in ${DATA_DIR}?" IDNO keepData
        RMDir /r "${DATA_DIR}"
        keepData:
    ${EndIf}
SectionEnd
