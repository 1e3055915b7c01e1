# The version text shown by `secrex --version`.
set(SECREX_VERSION "0.4.5-0-g5d0c41b" CACHE STRING "Version text shown by secrex --version")
