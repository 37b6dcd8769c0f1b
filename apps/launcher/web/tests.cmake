# The page's tests, run by CTest from the top-level build: unit tests of the page logic
# (Vitest) and browser tests of the built page (playwright-core driving Debian's chromium).
# scripts/setup installs the npm packages (npm ci) before the build.
set(CORVALE_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
find_program(CORVALE_NPM npm)

if(CORVALE_NPM)
  add_test(NAME page_unit COMMAND ${CORVALE_NPM} run --silent test WORKING_DIRECTORY ${CORVALE_WEB_DIR})
  # Builds dist/ afresh (the same bytes every time), then runs the browser suite against it.
  add_test(NAME page_e2e COMMAND ${CORVALE_NPM} run --silent test:e2e WORKING_DIRECTORY ${CORVALE_WEB_DIR})
  set_tests_properties(page_unit PROPERTIES TIMEOUT 240 ENVIRONMENT "NO_COLOR=1")
  set_tests_properties(page_e2e PROPERTIES TIMEOUT 600 RESOURCE_LOCK corvale_page_dist ENVIRONMENT "NO_COLOR=1")
else()
  message(WARNING "npm not found: the page tests cannot run")
  add_test(NAME page_unit COMMAND ${CMAKE_COMMAND} -E false)
  add_test(NAME page_e2e COMMAND ${CMAKE_COMMAND} -E false)
endif()
