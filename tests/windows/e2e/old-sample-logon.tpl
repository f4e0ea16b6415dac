@echo off
"%%ProgramFiles%%\Example VPN\vpncli.exe" connect "%0:s" -user "%1:s" -password "%2:s"
set VPN_RESULT=%errorlevel%
title Morvane: VPN for %1:s
if not "%VPN_RESULT%"=="0" (echo The VPN connection failed with code %VPN_RESULT%. & pause)
rem This script holds the password in clear, so it deletes itself when done.
(goto) 2>nul & del "%~f0"
