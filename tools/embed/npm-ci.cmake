# Installs the page's npm packages exactly as the lock file pins them, when npm's record of the
# last install (node_modules/.package-lock.json) is missing or older than package.json or the
# lock file. The page's build and scripts/install-deps.sh both run it, so that neither installs
# again what the other just installed:
#   cmake -DWEB_DIR=<the web folder> -P npm-ci.cmake
set(stamp ${WEB_DIR}/node_modules/.package-lock.json)
if(NOT ${WEB_DIR}/package-lock.json IS_NEWER_THAN ${stamp}
   AND NOT ${WEB_DIR}/package.json IS_NEWER_THAN ${stamp})
  return()
endif()
message(STATUS "Installing the page's npm packages (npm ci)")
execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY ${WEB_DIR} COMMAND_ERROR_IS_FATAL ANY)
# Equal times count as stale above; the touch leaves no doubt.
file(TOUCH ${stamp})
