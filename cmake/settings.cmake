# Build settings handed to the code through one generated header.
set(CORVALE_STEAM_WEB_API_HOST "https://api.steampowered.com" CACHE STRING "Steam Web API base address")
set(CORVALE_WORKSHOP_PAGE_HOST "https://steamcommunity.com" CACHE STRING "Steam Workshop page base address")
set(CORVALE_DISCORD_APPLICATION_ID "" CACHE STRING "Discord application id for Rich Presence (empty: presence off)")
set(CORVALE_UPDATE_HOST "" CACHE STRING "Update server base address (empty: updates off)")
set(CORVALE_UPDATER_PUBKEY "" CACHE STRING "minisign Ed25519 public key of update signatures")
set(CORVALE_PRODUCT_SITE_URL "https://corvale.app" CACHE STRING "Product web site")
set(CORVALE_COMMUNITY_DISCORD_INVITE "https://discord.gg/corvale" CACHE STRING "Community Discord invite")
set(CORVALE_DISCORD_INVITE_HOST "discord.gg" CACHE STRING "Host of Discord invite links the program opens")
set(CORVALE_DEFAULT_ROSTER_URL "https://roster.corvale.app" CACHE STRING "Default roster web service address")

set(CORVALE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in ${CORVALE_GENERATED_DIR}/build_settings.hpp @ONLY)
