# Everything in the Windows programs is built for size: they are held to 64 KiB.
# No -fdata-sections: this compiler then stores zero-filled globals as data in the file.
set(NY_WIN32_SIZE_FLAGS -Os -ffunction-sections -fno-asynchronous-unwind-tables -fno-unwind-tables)
add_compile_options(${NY_WIN32_SIZE_FLAGS})
