@echo off
rem Sends one operator message through Brisko.exe and fails visibly: exit
rem code 1 and the reason on standard error when the message was not sent
rem or Brisko.exe did not run. Usage: send-message.bat "TEXT" [NODE]
rem The gap after each field name below is one tab character.
setlocal
if not defined BRISKO set BRISKO=C:\Program Files (x86)\Brannick\Brisko\Brisko.exe
set node=%~2
if "%node%"=="" set node=localhost
set message=%TEMP%\brisko-message-%RANDOM%.txt
set errors=%TEMP%\brisko-errors-%RANDOM%.txt
rem Written to a file first: echo inside a piped block adds a blank to each line.
> "%message%"  echo computer	%node%
>> "%message%" echo evtm_text	%~1
>> "%message%" echo evtm_severity	INF
>> "%message%" echo.
"%BRISKO%" < "%message%" 2> "%errors%"
set status=%errorlevel%
del "%message%"
rem Not "if errorlevel 1": a Brisko.exe that cannot start (no MORWICK.dll)
rem ends with a negative status, which errorlevel 1 does not catch.
if "%status%"=="0" goto sent
echo send-message: not sent, Brisko.exe ended with status %status% 1>&2
find "Error writing to " "%errors%" 1>&2
find "not sent" "%errors%" 1>&2
del "%errors%"
exit /b 1
:sent
del "%errors%"
exit /b 0
