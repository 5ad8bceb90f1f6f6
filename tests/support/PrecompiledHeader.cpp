// The source that the tests' precompiled header is made for (see tests/CMakeLists.txt).
