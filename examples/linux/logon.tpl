@echo off
rem Connecting to %s as %s (password %s)
rem Sample template: line 2 gets the site, the user and the password, line 4 the password and the user.
set VPNPASS=%0:s& set VPNUSER=%1:s
echo Here the VPN client would be started for %VPNUSER%.
rem The script holds the password in clear: it deletes itself.
del "%~f0"
