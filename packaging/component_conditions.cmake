# Sets the conditions of the installer's components that wixl cannot write
# (it knows no Condition element in a Component): run on the package that
# wixl made, before it is signed.
#   cmake -DFILE=<package.msi> -P component_conditions.cmake
#
# LogFolderMaker makes the log folder, and its uninstall removes it when
# empty: installed only when the installation owns the folder
# (LogFolderOwned, set by the NoteOwnLogFolder step before the components
# are chosen), and enabled at an uninstall (REMOVE=ALL, an upgrade's removal
# of the version before included) when it is installed, which its record
# LOGFOLDERMADE tells: a component whose condition is false at the uninstall
# is left installed, and one enabled there that was never installed has
# its empty folder removed all the same (by Wine's msiexec at least).
find_program(MSIBUILD_EXECUTABLE msibuild REQUIRED)
execute_process(
  COMMAND ${MSIBUILD_EXECUTABLE} ${FILE} -q
          "UPDATE `Component` SET `Condition` = 'LogFolderOwned OR (REMOVE~=\"ALL\" AND LOGFOLDERMADE)' WHERE `Component` = 'LogFolderMaker'"
  TIMEOUT 60
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild could not set the component conditions of ${FILE} (${status}): ${output}")
endif()
