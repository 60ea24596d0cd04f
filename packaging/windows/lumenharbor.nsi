; The Windows installer of Lumenharbor: a per-user installation into the
; user's own programs folder (%LOCALAPPDATA%\Programs\Lumenharbor), no
; administrator rights, a Start-menu entry, and an entry in Apps & features
; whose uninstaller removes the program's files and leaves the listener's
; settings (HKCU\Software\Quillmark\Lumenharbor) as they are.
;
; Made by packaging/windows/make-installer.sh, which defines VERSION,
; PUBLISHER, OUTFILE, FILES_NSH (the folder's files, written by that script)
; and ICON.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Lumenharbor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The named mutex a running player holds (kInstanceLockName in src/main.cpp).
!define INSTANCE_MUTEX "Global\{B5D47D64-F5F9-46e3-AFB8-EC34D0F863F1}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!include "${FILES_NSH}"

; A running player keeps its program and DLLs open, and Windows deletes or
; replaces none of them: an uninstaller would take the Start-menu entry and
; the Apps & features entry away and leave the program behind, an installer
; would stop half-way. Both wait until the listener has quit the player
; (Retry), or end without touching anything (Cancel, and always when silent:
; exit status 2).
!macro DEFINE_PLAYER_NOT_RUNNING PREFIX
Function ${PREFIX}PlayerNotRunning
  check:
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0'
  StrCmp $0 0 done
  System::Call 'kernel32::CloseHandle(p r0)'
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${PRODUCT} is running. Quit it from its tray icon's menu, then choose Retry." /SD IDCANCEL IDRETRY check
  Abort
  done:
FunctionEnd
!macroend
!insertmacro DEFINE_PLAYER_NOT_RUNNING ""
!insertmacro DEFINE_PLAYER_NOT_RUNNING "un."

Function .onInit
  Call PlayerNotRunning
FunctionEnd

Function un.onInit
  Call un.PlayerNotRunning
FunctionEnd

Section "Install"
  SetShellVarContext current
  ; An earlier version's files go first, through its own uninstaller (in
  ; place, waited for): a file this version no longer has would otherwise
  ; stay, and keep its folder, for good. The settings stay as they are.
  IfFileExists "$INSTDIR\uninstall.exe" 0 +2
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  SetOutPath "$INSTDIR"
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\lumenharbor.exe" "" "$INSTDIR\lumenharbor.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumenharbor.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; Only what the installer put there goes: a folder the listener chose may
; hold files of their own.
Section "Uninstall"
  SetShellVarContext current
  !insertmacro UninstallFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
