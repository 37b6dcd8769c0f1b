corvale_fuzz(json ${CMAKE_CURRENT_LIST_DIR}/support/json_fuzz.cpp)
corvale_fuzz(log_filter ${CMAKE_CURRENT_LIST_DIR}/support/log_filter_fuzz.cpp)
