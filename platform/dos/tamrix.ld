/* A DOS .COM program in the tiny model: one 64 KB segment. DOS puts the PSP
   at offset 0 and the file's bytes from 100h on. Code, read-only data and
   data come from the file; then the static data that the start-up clears,
   the stack, and the data area up to the end of the segment. */
OUTPUT_ARCH(i386)
ENTRY(dos_start)

dos_stack_size = 0x800;
/* The least data area (string space) that a program may be left with. */
dos_least_data_area = 0x4000;

SECTIONS
{
  dos_program_segment_prefix = 0;

  . = 0x100;
  .text : {
    KEEP(*(.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }

  .bss (NOLOAD) : {
    dos_bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    dos_bss_end = .;
  }

  . = ALIGN(16);
  dos_stack_bottom = .;
  . = . + dos_stack_size;
  dos_stack_top = .;
  dos_data_area = .;

  ASSERT(dos_data_area + dos_least_data_area <= 0x10000,
         "the program does not fit in 64 KB with its stack and a data area")

  /DISCARD/ : {
    *(.comment)
    *(.note .note.*)
    *(.eh_frame .eh_frame_hdr)
    *(.llvm_addrsig)
  }
}
