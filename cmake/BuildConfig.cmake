# Web addresses the program opens or downloads from. They are build settings so that
# a fork or a packager can point them elsewhere without touching the code.
set(PINGLARK_HOMEPAGE_URL "https://github.com/thornwick/pinglark" CACHE STRING "Project home page")
set(PINGLARK_IPDB_URL "https://github.com/thornwick/pinglark-ips" CACHE STRING "Address database project page")
set(PINGLARK_LICENSE_URL "${PINGLARK_HOMEPAGE_URL}/blob/main/LICENSE" CACHE STRING "Licence text")
set(PINGLARK_README_ZH_URL "${PINGLARK_HOMEPAGE_URL}/blob/main/README_zh.md" CACHE STRING "Chinese README")
set(PINGLARK_README_EN_URL "${PINGLARK_HOMEPAGE_URL}/blob/main/README.md" CACHE STRING "English README")

set(PINGLARK_RAW_BASE "https://raw.githubusercontent.com" CACHE STRING "Raw-content host of the list files")
set(PINGLARK_MIRROR_PROXY "https://ghproxy.net/" CACHE STRING "Mirror proxy base, prefixed to each direct list URL")
set(PINGLARK_LIST_OFFICIAL4 "${PINGLARK_RAW_BASE}/thornwick/pinglark-ips/main/ipv4.txt" CACHE STRING "Official IPv4 list")
set(PINGLARK_LIST_EXT4 "${PINGLARK_RAW_BASE}/pinglark-community/gfe-extended/main/ipv4.txt" CACHE STRING "Extended IPv4 list")
set(PINGLARK_LIST_EXT6 "${PINGLARK_RAW_BASE}/pinglark-community/gfe-extended/main/ipv6.txt" CACHE STRING "Extended IPv6 list")
set(PINGLARK_LIST_FULL4 "${PINGLARK_RAW_BASE}/thornwick/pinglark-ips/main/ipv4_full.txt" CACHE STRING "Full IPv4 list")
set(PINGLARK_LIST_FULL6 "${PINGLARK_RAW_BASE}/thornwick/pinglark-ips/main/ipv6_full.txt" CACHE STRING "Full IPv6 list")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
