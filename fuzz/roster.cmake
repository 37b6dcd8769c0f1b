corvale_fuzz(json_differential ${CMAKE_CURRENT_LIST_DIR}/roster/differential_fuzz.cpp)
corvale_fuzz(roster_list ${CMAKE_CURRENT_LIST_DIR}/roster/list_fuzz.cpp)
corvale_fuzz(roster_delta ${CMAKE_CURRENT_LIST_DIR}/roster/delta_fuzz.cpp)
corvale_fuzz(steam_reply ${CMAKE_CURRENT_LIST_DIR}/roster/steam_reply_fuzz.cpp)
