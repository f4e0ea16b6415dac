@goto morvane
%0:s
Lines 2 and 4 are data for Morvane's connect helper: cmd never runs them, line 1 jumps over them.
%1:s|%0:s
:morvane
@echo off
rem Morvane's sample logon script for Windows. The launcher writes the site
rem into line 2 and the user name, a bar and the password into line 4. No
rem byte of them passes through cmd: Morvane's connect helper reads them,
rem deletes this script before anything else, and runs openconnect in this
rem console with the password on its standard input, never on a command line.
title Morvane: VPN
set "morvane_connect=%ProgramFiles%\Morvane\morvane-connect.exe"
if not exist "%morvane_connect%" (
  del "%~f0"
  echo Morvane can't start the VPN: its connect helper "%morvane_connect%" is missing.
  echo Ask your administrator to repair Morvane's installation.
  pause
  exit /b 1
)
rem One line: once the helper has deleted this script, cmd must read no more
rem of it. The helper says what went wrong, and the pause keeps it readable
rem (a crashed client ends with a negative code).
("%morvane_connect%" "%~f0" & if errorlevel 1 (pause) else if not errorlevel 0 pause) & exit /b
