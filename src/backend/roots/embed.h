#pragma once
// Embeds a file's bytes into the object file at build time (the assembler's .incbin), between two
// hidden symbols, followed by one NUL byte.

#define VAKR_EMBED_FILE(symbol, path)         \
    __asm__(                                  \
        ".section .rodata\n"                  \
        ".balign 16\n"                        \
        ".hidden " #symbol "_begin\n" #symbol \
        "_begin:\n"                           \
        ".incbin \"" path                     \
        "\"\n"                                \
        ".hidden " #symbol "_end\n" #symbol   \
        "_end:\n"                             \
        ".byte 0\n"                           \
        ".previous\n");                       \
    extern "C" const char symbol##_begin[];   \
    extern "C" const char symbol##_end[]
