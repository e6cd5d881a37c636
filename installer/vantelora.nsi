; The Windows installer: Vantelora-Setup.exe, in Brazilian Portuguese. It puts the program in the fixed
; folder C:\Vantelora (the one the program's desktop actions recognise), registers and starts the
; service, and adds the shortcuts and the uninstaller unins000.exe. Run over an installed version, it
; stops the service, replaces the program and starts the service again; the data stay.
;
;   makensis -DEXE=<path of Vantelora.exe> -DOUTFILE=<path of Vantelora-Setup.exe> installer/vantelora.nsi
;
; /S installs silently; "unins000.exe /S" uninstalls silently and keeps the data and the backups.

Unicode true
; A 64-bit installer: the program is one, and so its files and registry keys land where Windows' own
; 64-bit view has them.
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef EXE | OUTFILE
  !error "pass -DEXE=<path of Vantelora.exe> and -DOUTFILE=<path of the installer to write>"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantelora"
; Well-known groups, by SID so that a Windows in any language knows them: Administrators, SYSTEM, Users.
!define ADMINISTRATORS "*S-1-5-32-544"
!define SYSTEM_ACCOUNT "*S-1-5-18"
!define USERS "*S-1-5-32-545"

Name "Vantelora"
OutFile "${OUTFILE}"
InstallDir "C:\Vantelora"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

Var Upgrade

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o painel do Vantelora"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenPanel
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "Os dados (produtos, configurações) e as cópias de segurança ficam no computador, a menos que você marque a opção abaixo."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

; Waits until Vantelora.exe may be replaced or removed: the service's process still holds it for a
; moment after the service reports that it stopped. At most 20 s.
!macro DEFINE_WAIT_FOR_EXECUTABLE PREFIX
  Function ${PREFIX}WaitForExecutable
    ${For} $R0 1 40
      ${IfNot} ${FileExists} "$INSTDIR\Vantelora.exe"
        Return
      ${EndIf}
      ClearErrors
      FileOpen $R1 "$INSTDIR\Vantelora.exe" a
      ${IfNot} ${Errors}
        FileClose $R1
        Return
      ${EndIf}
      Sleep 500
    ${Next}
  FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_FOR_EXECUTABLE ""
!insertmacro DEFINE_WAIT_FOR_EXECUTABLE "un."

; Runs the installed program with the given arguments; its exit code goes on the stack.
!macro RUN_VANTELORA ARGUMENTS
  nsExec::ExecToLog '"$INSTDIR\Vantelora.exe" ${ARGUMENTS}'
!macroend

; Ends the installation with a message (none when silent) and exit code 1.
!macro FAIL TEXT
  MessageBox MB_ICONSTOP|MB_OK "${TEXT}" /SD IDOK
  SetErrorLevel 1
  Abort
!macroend

; Creates FOLDER (when missing) with an access list of its own, not inherited: full control for the
; administrators and the system, and GRANTS besides; what is created inside inherits it.
!macro PROTECTED_FOLDER FOLDER GRANTS
  CreateDirectory "${FOLDER}"
  nsExec::ExecToLog 'icacls "${FOLDER}" /inheritance:r /grant:r ${ADMINISTRATORS}:(OI)(CI)F ${SYSTEM_ACCOUNT}:(OI)(CI)F ${GRANTS}'
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL "Não foi possível proteger a pasta ${FOLDER} (icacls: $0)."
  ${EndIf}
!macroend

Function .onInit
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP|MB_OK "A instalação do Vantelora precisa de permissão de administrador." /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
FunctionEnd

Section "Vantelora" SecProgram
  SectionIn RO
  SetShellVarContext all

  ; Over an installed version: stop its service, which holds the executable, and keep its registration.
  StrCpy $Upgrade 0
  ${If} ${FileExists} "$INSTDIR\Vantelora.exe"
    !insertmacro RUN_VANTELORA "-service status"
    Pop $0
    ${If} $0 == 0
      StrCpy $Upgrade 1
      !insertmacro RUN_VANTELORA "-service stop"
      Pop $0
    ${EndIf}
    Call WaitForExecutable
  ${EndIf}

  ; The service runs this executable as SYSTEM: only administrators may change it. Under C:\ a new folder
  ; would otherwise let every signed-in user modify what is put in it. The data and backup folders are
  ; for the service and the administrators alone: the database holds credentials.
  !insertmacro PROTECTED_FOLDER "$INSTDIR" "${USERS}:(OI)(CI)RX"
  !insertmacro PROTECTED_FOLDER "$INSTDIR\data" ""
  !insertmacro PROTECTED_FOLDER "$INSTDIR\backup" ""
  SetOutPath "$INSTDIR"
  ClearErrors
  File "/oname=Vantelora.exe" "${EXE}"
  ${If} ${Errors}
    !insertmacro FAIL "Não foi possível gravar $INSTDIR\Vantelora.exe."
  ${EndIf}
  WriteUninstaller "$INSTDIR\unins000.exe"

  CreateDirectory "$SMPROGRAMS\Vantelora"
  CreateShortcut "$SMPROGRAMS\Vantelora\Vantelora.lnk" "$INSTDIR\Vantelora.exe"
  CreateShortcut "$SMPROGRAMS\Vantelora\Reiniciar Vantelora.lnk" "$INSTDIR\Vantelora.exe" "-app restart"
  CreateShortcut "$DESKTOP\Vantelora.lnk" "$INSTDIR\Vantelora.exe"
  CreateShortcut "$DESKTOP\Reiniciar Vantelora.lnk" "$INSTDIR\Vantelora.exe" "-app restart"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vantelora"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vantelora"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Vantelora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\unins000.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\unins000.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $Upgrade == 0
    !insertmacro RUN_VANTELORA "-service install"
    Pop $0
    ${If} $0 != 0
      !insertmacro FAIL "Não foi possível instalar o serviço do Vantelora (código $0)."
    ${EndIf}
  ${EndIf}
  !insertmacro RUN_VANTELORA "-service start"
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL "Não foi possível iniciar o serviço do Vantelora (código $0)."
  ${EndIf}
SectionEnd

; The panel opens through the signed-in user's shell, as a double-click on the program would: the
; browser must not inherit the installer's elevation.
Function OpenPanel
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\Vantelora.exe"'
FunctionEnd

Section "un.Programa e serviço" UnSecProgram
  SectionIn RO
  SetShellVarContext all
  !insertmacro RUN_VANTELORA "-service stop"
  Pop $0
  !insertmacro RUN_VANTELORA "-service uninstall"
  Pop $0
  Call un.WaitForExecutable
  Delete "$INSTDIR\Vantelora.exe"
  Delete "$INSTDIR\unins000.exe"
  Delete "$SMPROGRAMS\Vantelora\Vantelora.lnk"
  Delete "$SMPROGRAMS\Vantelora\Reiniciar Vantelora.lnk"
  RMDir "$SMPROGRAMS\Vantelora"
  Delete "$DESKTOP\Vantelora.lnk"
  Delete "$DESKTOP\Reiniciar Vantelora.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Only when nothing else is left in it: the data and the backups stay unless removed below.
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.Dados e cópias de segurança" UnSecData
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\backup"
  RMDir "$INSTDIR"
SectionEnd
