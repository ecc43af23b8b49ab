# Every dependency is a Debian package of scripts/debian-packages-build.txt; the tests' and
# benchmarks' own are in scripts/debian-packages-test.txt.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Qml Quick QuickControls2 Network
             WebSockets DBus Multimedia Svg Concurrent)
find_package(QCoro6 REQUIRED COMPONENTS Core Network DBus Qml WebSockets)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
# The CRC-32 of the account archive.
find_package(ZLIB REQUIRED)
qcoro_enable_coroutines()

# The benchmarks reuse the tests' support library (tests/support), so they need its packages too.
if(VESKO_BUILD_TESTS OR VESKO_BUILD_BENCH)
  find_package(GTest REQUIRED)
  find_package(Qt6 6.4 REQUIRED COMPONENTS HttpServer Test QuickTest)
endif()
if(VESKO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
