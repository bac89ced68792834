; The Windows installer: installs one staged bundle folder (fennic.exe,
; WebView2Loader.dll, runtime\node\node.exe, .next\standalone\...) for the
; current user only, under %LOCALAPPDATA%\Programs\{name}, with a Start-menu
; shortcut, an uninstaller and its entry among the installed programs.
; Installing per user needs no elevation, so an update started from the
; running program raises no prompt and the program it starts again is not
; elevated either.
;
; scripts/windows-installer.sh builds it; it defines:
;   NAME, VERSION, IDENTIFIER, PUBLISHER  the app's identity
;   ICON                                  the app's .ico
;   BUNDLE                                the staged bundle folder
;   BUNDLE_FILES                          an include whose "InstallBundleFiles"
;                                         names each of the bundle's folders
;                                         (BundleFolder) and files (BundleFile)
;   OUTFILE                               the installer to write
;   WAIT_LIMIT_MS                         (optional) how long to wait for the
;                                         running program to end
;   SIGN_COMMAND                          (optional) a command that signs the
;                                         file named by %1 in place
;
; Command line: FLAGS [/ARGS PROGRAM-ARGUMENTS]. The flags:
;   /S          silent: nothing shown, nothing asked
;   /P          passive: progress only, no question, closes by itself
;   /R          after a successful install, start the program with the text
;               after /ARGS as its command line, exactly as written
;   /UPDATE     an update of an existing installation: its folder (its
;               uninstall entry's InstallLocation) and its shortcuts are kept
;   /D=folder   the install folder, last among the flags
; Without /D= an existing installation's folder is used, else the default.
; Only what stands before the first /ARGS is read as flags: the rest belongs
; to the program. NSIS's start-up reads "/S", "/NCRC" and " /D=" anywhere on
; the line by itself, so .onInit reads the untouched line again and undoes
; what a program argument set (see ReadCommandLine).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${BUNDLE_FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define UNINSTALLER "uninstall.exe"
; What the install in this folder wrote (see BundleFolder), and that list
; while an update replaces it.
!define FILE_LIST "installed-files.txt"
!define PREVIOUS_FILE_LIST "installed-files.previous"
; The web server's build folder, in the folder the program starts it in
; (the bundle's layout).
!define SERVER_BUILD ".next\standalone\.next"
!define PROGRAM "fennic.exe"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"
; The Evergreen WebView2 runtime registers itself as this EdgeUpdate client,
; per machine (under the 32-bit view) or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"
; The running program holds this mutex for its whole life (the single-instance
; guard); the installer waits for it to go before it replaces files.
!define INSTANCE_MUTEX "${IDENTIFIER}-sim"
!ifndef WAIT_LIMIT_MS
  !define WAIT_LIMIT_MS 30000
!endif
!define WAIT_STEP_MS 250
!define SYNCHRONIZE 0x00100000

!ifdef SIGN_COMMAND
  !finalize '${SIGN_COMMAND} "%1"'
  !uninstfinalize '${SIGN_COMMAND} "%1"'
!endif

; The flags read from the command line (1 or 0), the install folder a /D=
; named, and the program's command line after /ARGS.
Var Silent
Var Passive
Var Relaunch
Var Update
Var DirFlag
Var ProgramArgs
; The folder of an installation registered before this one, or "".
Var ExistingFolder
; The open FILE_LIST, written while the files are installed.
Var FileList

Name "${NAME}"
; Also the title of its message boxes.
Caption "${NAME} Setup"
UninstallCaption "${NAME} Uninstall"
OutFile "${OUTFILE}"
; The folder is chosen in .onInit (ChooseInstallFolder).
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
BrandingText "${NAME} ${VERSION}"

; The installer's own version information.
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
; A passive install shows its progress and nothing else.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; $0 = 1 when a WebView2 runtime is registered: a "pv" version that is
; neither empty nor 0.0.0.0 (what an uninstalled runtime leaves behind).
Function WebView2Present
  StrCpy $0 0
  SetRegView 64
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; The program cannot open its window without the runtime. The install goes
; on either way (the runtime may be installed afterwards); the user is told
; where to get it and may open the page. A silent install shows nothing and
; never waits for an answer.
Function TellAboutWebView2
  Call WebView2Present
  ${If} $0 == 0
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "${NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. ${NAME} will be installed, but it will not start until the runtime is there.$\r$\n$\r$\nThe runtime is available from:$\r$\n${WEBVIEW2_URL}$\r$\n$\r$\nOpen that page now?" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_URL}"
    done:
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; $0 = the command line as the system holds it, which NSIS's start-up has not
; cut (it cuts its own copy, $CMDLINE, at a " /D="); $1 = the part after the
; program's path.
Function SkipProgramPath
  System::Call 'kernel32::GetCommandLineW() t .r0'
  StrCpy $2 0
  StrCpy $3 " "
  StrCpy $4 $0 1
  ${If} $4 == '"'
    StrCpy $2 1
    StrCpy $3 '"'
  ${EndIf}
  ${Do}
    StrCpy $4 $0 1 $2
    ${If} $4 == ""
    ${OrIf} $4 == $3
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  ${If} $3 == '"'
  ${AndIf} $4 != ""
    IntOp $2 $2 + 1
  ${EndIf}
  StrCpy $1 $0 "" $2
FunctionEnd

; Splits the line after the program's path ($1) at the first blank-separated
; "/ARGS": $1 = the flags before it, ProgramArgs = the text after it, as
; written (its leading blanks aside).
Function SplitAtArgs
  StrCpy $ProgramArgs ""
  StrCpy $2 0
  ${Do}
    StrCpy $4 $1 1 $2
    ${If} $4 == ""
      ${Break}
    ${EndIf}
    ${If} $4 == " "
    ${OrIf} $4 == "$\t"
      IntOp $5 $2 + 1
      StrCpy $6 $1 5 $5
      IntOp $5 $5 + 5
      StrCpy $7 $1 1 $5
      ${If} $6 S== "/ARGS"
        ${If} $7 == ""
        ${OrIf} $7 == " "
        ${OrIf} $7 == "$\t"
          StrCpy $ProgramArgs $1 "" $5
          StrCpy $1 $1 $2
          ${Break}
        ${EndIf}
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  ${Do}
    StrCpy $4 $ProgramArgs 1
    ${If} $4 != " "
    ${AndIf} $4 != "$\t"
      ${Break}
    ${EndIf}
    StrCpy $ProgramArgs $ProgramArgs "" 1
  ${Loop}
FunctionEnd

; Reads the flags in $1, blank-separated; a /D= takes the rest of them.
Function ReadFlags
  StrCpy $Silent 0
  StrCpy $Passive 0
  StrCpy $Relaunch 0
  StrCpy $Update 0
  StrCpy $DirFlag ""
  ${Do}
    ${Do}
      StrCpy $4 $1 1
      ${If} $4 != " "
      ${AndIf} $4 != "$\t"
        ${Break}
      ${EndIf}
      StrCpy $1 $1 "" 1
    ${Loop}
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    StrCpy $4 $1 3
    ${If} $4 S== "/D="
      StrCpy $DirFlag $1 "" 3
      ${Break}
    ${EndIf}
    ; The next token: up to a blank or the end.
    StrCpy $2 0
    ${Do}
      StrCpy $4 $1 1 $2
      ${If} $4 == ""
      ${OrIf} $4 == " "
      ${OrIf} $4 == "$\t"
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $4 $1 $2
    StrCpy $1 $1 "" $2
    ${If} $4 S== "/S"
      StrCpy $Silent 1
    ${ElseIf} $4 S== "/P"
      StrCpy $Passive 1
    ${ElseIf} $4 S== "/R"
      StrCpy $Relaunch 1
    ${ElseIf} $4 S== "/UPDATE"
      StrCpy $Update 1
    ${EndIf}
  ${Loop}
  ; A folder's trailing blanks are not part of it.
  ${Do}
    StrCpy $4 $DirFlag 1 -1
    ${If} $4 != " "
    ${AndIf} $4 != "$\t"
      ${Break}
    ${EndIf}
    StrCpy $DirFlag $DirFlag -1
  ${Loop}
FunctionEnd

; NSIS has already set itself silent for a "/S" and the folder for a " /D="
; found anywhere on the line, program arguments included: both are set again
; from the flags alone. (A "/NCRC" among the program's arguments has skipped
; the installer's own integrity check before any script runs; the program
; has verified the installer's signature before starting it.)
Function ReadCommandLine
  Call SkipProgramPath
  Call SplitAtArgs
  Call ReadFlags
  ${If} $Silent == 1
    SetSilent silent
  ${Else}
    SetSilent normal
  ${EndIf}
FunctionEnd

; /D= first, then the registered installation's folder, then the default.
Function ChooseInstallFolder
  ReadRegStr $ExistingFolder HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $DirFlag != ""
    StrCpy $INSTDIR $DirFlag
  ${ElseIf} $ExistingFolder != ""
    StrCpy $INSTDIR $ExistingFolder
  ${Else}
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${NAME}"
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call ReadCommandLine
  Call ChooseInstallFolder
  ${If} $Passive == 0
    Call TellAboutWebView2
  ${EndIf}
FunctionEnd

; Polls for the running program's mutex until it is gone. Past the limit, a
; shown install asks to close the program (Retry) or to stop (Cancel); a
; silent or passive one asks nothing and stops with nothing replaced (exit
; status 2).
Function WaitForProgramToEnd
  StrCpy $R1 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${INSTANCE_MUTEX}") p .r0'
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $R1 == 0
      DetailPrint "Waiting for ${NAME} to close..."
    ${EndIf}
    ${If} $R1 >= ${WAIT_LIMIT_MS}
      ${If} $Silent == 1
      ${OrIf} $Passive == 1
        DetailPrint "${NAME} is still running; nothing was installed."
        Abort
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} is still running. Close it, then choose Retry to go on with the installation, or Cancel to stop it." IDRETRY retry
      Abort
      retry:
      StrCpy $R1 0
    ${EndIf}
    Sleep ${WAIT_STEP_MS}
    IntOp $R1 $R1 + ${WAIT_STEP_MS}
  ${Loop}
FunctionEnd

; /R: the program again, with the command line its update was given.
Function .onInstSuccess
  ${If} $Relaunch == 1
    Exec '"$INSTDIR\${PROGRAM}" $ProgramArgs'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; The install folder may be one the user keeps other things in (a /D= of
; their own choice), so the uninstaller takes nothing it did not install:
; FILE_LIST names, relative to the folder, each folder this install created
; (with a trailing "\") and each file it wrote, in that order, one a line
; (UTF-16LE). A folder that was there before is not listed. The uninstaller
; goes through the list from its end, so a folder's files go before it, and
; removes a folder only when it is empty. One folder goes whole, listed
; with "\*": the web server's build folder, into which the server writes its
; caches while the program runs (rendered pages, fetched data); they are the
; program's, not the user's.
!macro BundleFolder RELATIVE
  ${IfNot} ${FileExists} "$INSTDIR\${RELATIVE}\*"
    ClearErrors
    CreateDirectory "$INSTDIR\${RELATIVE}"
    ${IfNot} ${Errors}
      !if "${RELATIVE}" == "${SERVER_BUILD}"
        FileWriteUTF16LE $FileList "${RELATIVE}\*$\r$\n"
      !else
        FileWriteUTF16LE $FileList "${RELATIVE}\$\r$\n"
      !endif
    ${EndIf}
  ${EndIf}
!macroend

; Into the output folder (set before it).
!macro BundleFile RELATIVE SOURCE
  File "${SOURCE}"
  FileWriteUTF16LE $FileList "${RELATIVE}$\r$\n"
!macroend

; The installer and the uninstaller read the list alike; their functions
; are apart (NSIS's "un." ones), so each is defined twice.
!macro ListFunctions UN
; $2 = the next line of the list open as $1 that names a path inside the
; install folder, without its line end; "" at the end of the list.
; A line that could reach past the folder (a drive, "..", a wildcard) or
; take a folder whole other than the server's build folder is passed over:
; the list is a file anyone who can write the folder can change.
Function ${UN}NextListed
  ${Do}
    ClearErrors
    FileReadUTF16LE $1 $2
    ${If} ${Errors}
      StrCpy $2 ""
      Return
    ${EndIf}
    ; A byte-order mark is no part of the first line.
    StrCpy $3 $2 1
    ${If} $3 == "${U+FEFF}"
      StrCpy $2 $2 "" 1
    ${EndIf}
    ${Do}
      StrCpy $3 $2 1 -1
      ${If} $3 != "$\r"
      ${AndIf} $3 != "$\n"
        ${Break}
      ${EndIf}
      StrCpy $2 $2 -1
    ${Loop}
    StrCpy $6 ""
    StrCpy $3 $2 2 -2
    ${If} $3 == "\*"
      StrCpy $6 "\*"
      StrCpy $2 $2 -2
      ${If} $2 != "${SERVER_BUILD}"
        ${Continue}
      ${EndIf}
    ${EndIf}
    ${If} $2 == ""
      ${Continue}
    ${EndIf}
    StrCpy $3 $2 1
    ${If} $3 == "\"
      ${Continue}
    ${EndIf}
    ; $4 = the path between separators, to find ".." among its parts.
    StrCpy $4 "\$2\"
    StrCpy $5 0
    ${Do}
      StrCpy $3 $4 1 $5
      ${If} $3 == ""
        ${Break}
      ${EndIf}
      ${If} $3 == ":"
      ${OrIf} $3 == "/"
      ${OrIf} $3 == "*"
      ${OrIf} $3 == "?"
        ${Break}
      ${EndIf}
      StrCpy $3 $4 4 $5
      ${If} $3 == "\..\"
        ${Break}
      ${EndIf}
      IntOp $5 $5 + 1
    ${Loop}
    StrCpy $3 $4 1 $5
    ${If} $3 == ""
      StrCpy $2 "$2$6"
      Return
    ${EndIf}
  ${Loop}
FunctionEnd

; Removes what the list $0 names: from its last line to its first, each file,
; each folder that is empty by then, and each folder listed whole.
Function ${UN}RemoveListed
  ClearErrors
  FileOpen $1 $0 r
  ${If} ${Errors}
    Return
  ${EndIf}
  ; The stack turns the list around; "|" marks where its part of the stack
  ; begins (no path holds one).
  Push "|"
  ${Do}
    Call ${UN}NextListed
    ${If} $2 == ""
      ${Break}
    ${EndIf}
    Push $2
  ${Loop}
  FileClose $1
  ${Do}
    Pop $2
    ${If} $2 == "|"
      ${Break}
    ${EndIf}
    StrCpy $3 $2 1 -1
    ${If} $3 == "\"
      StrCpy $2 $2 -1
      RMDir "$INSTDIR\$2"
    ${ElseIf} $3 == "*"
      StrCpy $2 $2 -2
      RMDir /r "$INSTDIR\$2"
    ${Else}
      Delete "$INSTDIR\$2"
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro ListFunctions ""
!insertmacro ListFunctions "un."

; An earlier install in this folder, a former version's included: its files
; go before this one's are written, so none that this version no longer has
; stays behind unlisted. Its folders that still hold something else (the
; user's) stay, and stay listed (StartFileList): they are still the
; installer's to remove once they are empty.
Function RemovePreviousInstall
  Delete "$INSTDIR\${PREVIOUS_FILE_LIST}"
  ${If} ${FileExists} "$INSTDIR\${FILE_LIST}"
    Rename "$INSTDIR\${FILE_LIST}" "$INSTDIR\${PREVIOUS_FILE_LIST}"
    StrCpy $0 "$INSTDIR\${PREVIOUS_FILE_LIST}"
    Call RemoveListed
  ${EndIf}
FunctionEnd

; Opens this install's list; the previous install's folders that are left
; come first, as they stood in its list (a parent before its children).
Function StartFileList
  CreateDirectory "$INSTDIR"
  ClearErrors
  FileOpen $FileList "$INSTDIR\${FILE_LIST}" w
  ${If} ${Errors}
    DetailPrint "Cannot write $INSTDIR\${FILE_LIST}; the installation stopped."
    Abort
  ${EndIf}
  FileWriteUTF16LE /BOM $FileList ""
  ClearErrors
  FileOpen $1 "$INSTDIR\${PREVIOUS_FILE_LIST}" r
  ${IfNot} ${Errors}
    ${Do}
      Call NextListed
      ${If} $2 == ""
        ${Break}
      ${EndIf}
      StrCpy $3 $2 1 -1
      ${If} $3 == "\"
      ${AndIf} ${FileExists} "$INSTDIR\$2*"
        FileWriteUTF16LE $FileList "$2$\r$\n"
      ${EndIf}
    ${Loop}
    FileClose $1
  ${EndIf}
  Delete "$INSTDIR\${PREVIOUS_FILE_LIST}"
FunctionEnd

; Everything in the bundle folder, keeping its layout, each entry listed.
!macro InstallBundle
  Call RemovePreviousInstall
  Call StartFileList
  !insertmacro InstallBundleFiles
  FileClose $FileList
!macroend

!macro WriteUninstallEntry
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${PROGRAM}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
!macroend

; An update of a registered installation leaves the shortcuts as the user
; has them: one removed stays removed. The program's data lives outside the
; install folder and is not touched.
Section "Install"
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
  Call WaitForProgramToEnd
  !insertmacro InstallBundle
  ${If} $Update == 0
  ${OrIf} $ExistingFolder == ""
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
  ${EndIf}
  !insertmacro WriteUninstallEntry
SectionEnd

; What the install listed and nothing else: a folder chosen with /D= may
; hold the user's own files, in it or in the folders the install made. Of
; what the program writes while it runs, only the web server's caches are in
; the install folder (see BundleFolder); its data, the web view's and its log
; live under the user's local application data and temporary folders.
Section "Uninstall"
  Delete "${SHORTCUT}"
  StrCpy $0 "$INSTDIR\${FILE_LIST}"
  Call un.RemoveListed
  Delete "$INSTDIR\${FILE_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
