/* glibc loads a program or library whose relative relocations are packed (DT_RELR) only when it
 * names the version GLIBC_ABI_DT_RELR among those it needs of libc. GNU ld adds the name itself;
 * lld 14 adds a version only for a symbol the object uses, so the object uses libc's marker
 * symbol of that version. */
__asm__(".symver vesk_relr_marker, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
extern char vesk_relr_marker;
const void* const vesk_relr_marker_use = &vesk_relr_marker;
