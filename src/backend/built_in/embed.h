#pragma once
// Embeds a file's bytes into the object file at build time (the assembler's .incbin), between two
// symbols, followed by one NUL byte. ELF objects keep the symbols hidden; PE objects (Windows)
// export nothing from an executable anyway and know no visibility.

#if defined(__ELF__)
#define VAKR_EMBED_SECTION ".section .rodata\n"
#define VAKR_EMBED_HIDDEN(name) ".hidden " name "\n"
#define VAKR_EMBED_RETURN ".previous\n"
#else
// The PE assembler keeps no section stack: go back to the code section, where the compiler
// is at file level.
#define VAKR_EMBED_SECTION ".section .rdata,\"dr\"\n"
#define VAKR_EMBED_HIDDEN(name) ""
#define VAKR_EMBED_RETURN ".text\n"
#endif

#define VAKR_EMBED_FILE(symbol, path)                                                     \
    __asm__(VAKR_EMBED_SECTION ".balign 16\n" VAKR_EMBED_HIDDEN(#symbol "_begin") #symbol \
            "_begin:\n"                                                                   \
            ".incbin \"" path "\"\n" VAKR_EMBED_HIDDEN(#symbol "_end") #symbol            \
            "_end:\n"                                                                     \
            ".byte 0\n" VAKR_EMBED_RETURN);                                               \
    extern "C" const char symbol##_begin[];                                               \
    extern "C" const char symbol##_end[]
