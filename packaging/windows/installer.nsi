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
;   ENTRIES                               an include that removes the bundle's
;                                         top-level entries ("RemoveBundleEntries")
;   OUTFILE                               the installer to write
;
; Command line: the built-in "/S" (silent) and "/D=folder" (the install
; folder, last on the line). Without /D= an existing installation's folder
; (its uninstall entry's InstallLocation) is used, else the default. The
; update modes of the running program ("/P", "/R", "/UPDATE", "/ARGS ...")
; belong in .onInit, which reads the command line before anything is shown,
; and in the Install section before InstallBundle (waiting for the running
; program); the sections below keep to one job each so that they fit.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${ENTRIES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define UNINSTALLER "uninstall.exe"
!define PROGRAM "fennic.exe"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"
; The Evergreen WebView2 runtime registers itself as this EdgeUpdate client,
; per machine (under the 32-bit view) or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${NAME}"
; Also the title of its message boxes.
Caption "${NAME} Setup"
UninstallCaption "${NAME} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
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
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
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

Function .onInit
  SetShellVarContext current
  Call TellAboutWebView2
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Everything in the bundle folder, keeping its layout.
!macro InstallBundle
  SetOutPath "$INSTDIR"
  File /r "${BUNDLE}/*"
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

Section "Install"
  !insertmacro InstallBundle
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
  !insertmacro WriteUninstallEntry
SectionEnd

; The bundle's own entries only: a folder chosen with /D= may hold other
; things. Its top-level folders go whole, with what the program's server may
; have written into them since.
Section "Uninstall"
  Delete "${SHORTCUT}"
  !insertmacro RemoveBundleEntries
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
