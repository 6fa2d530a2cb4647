@echo off
rem Sends one operator message through Brisko.exe and fails visibly: exit
rem code 1 and the reason on standard error when Brisko did not run or the
rem message was not sent. Usage: send-message.bat "TEXT" [NODE]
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
if not "%status%"=="0" goto did_not_run
rem The banner is always on standard error: a message that was not sent
rem is told by a line of its own.
find "Error writing to " "%errors%" > nul
if not errorlevel 1 goto not_sent
del "%errors%"
exit /b 0
:did_not_run
echo send-message: Brisko.exe ended with status %status% 1>&2
del "%errors%"
exit /b 1
:not_sent
echo send-message: not sent: 1>&2
find "Error writing to " "%errors%" 1>&2
del "%errors%"
exit /b 1
