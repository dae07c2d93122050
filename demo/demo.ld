/* Memory layout of the demo ROM's code and data image.
 * The image is loaded at 0x80000400 from cartridge offset 0x1000: code from
 * 0x80000400 to 0x800780B0, data from there to 0x800A3880. The boot marker follows
 * the image, some game state sits at fixed addresses, and .bss starts at 0x800A8000.
 * Two words that the program's display hooks read lie above .bss.
 * Routines the program hooks or replaces sit at fixed addresses; a section that
 * grows into the next fixed address fails the link ("cannot move location counter
 * backwards"). */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(demo_entry)

/* Place input sections named .pin.ADDR at ADDR, as an offset into .code. */
CODE_BASE = 0x80000400;
DATA_BASE = 0x800780B0;

SECTIONS
{
    .code CODE_BASE : AT(0x1000)
    {
        KEEP(*(.text.entry))
        *(.text.unlikely .text.unlikely.*)
        *(.text.startup .text.startup.*)
        *(.text .text.*)
        . = 0x80048E60 - CODE_BASE; KEEP(*(.pin.80048E60))
        . = 0x80048F70 - CODE_BASE; KEEP(*(.pin.80048F70))
        . = 0x800555B4 - CODE_BASE; KEEP(*(.pin.800555B4))
        . = 0x8005643C - CODE_BASE; KEEP(*(.pin.8005643C))
        . = 0x8005B770 - CODE_BASE; KEEP(*(.pin.8005B770))
        . = 0x8005FFAC - CODE_BASE; KEEP(*(.pin.8005FFAC))
        . = 0x800606D4 - CODE_BASE; KEEP(*(.pin.800606D4))
        . = 0x80061484 - CODE_BASE; KEEP(*(.pin.80061484))
        . = 0x80061594 - CODE_BASE; KEEP(*(.pin.80061594))
        . = 0x80061BEC - CODE_BASE; KEEP(*(.pin.80061BEC))
        . = 0x8006243C - CODE_BASE; KEEP(*(.pin.8006243C))
        . = 0x80068C40 - CODE_BASE; KEEP(*(.pin.80068C40))
        . = DATA_BASE - CODE_BASE;
    } =0

    .data DATA_BASE : AT(0x1000 + (DATA_BASE - CODE_BASE))
    {
        KEEP(*(.ucode.gfx))
        . = 0x80079580 - DATA_BASE; KEEP(*(.ucode.audio_text))
        *(.rodata .rodata.*)
        *(.data .data.*)
        *(.sdata .sdata.*)
        *(.sbss .sbss.*)
        . = 0x800A35C0 - DATA_BASE; KEEP(*(.ucode.audio_data))
        . = 0x800A3880 - DATA_BASE;
    } =0

    /* The boot marker: the first word after the loaded image. */
    demo_boot_marker = 0x800A3880;

    /* Zero-initialised data, above the fixed game state; the boot code clears it. */
    .bss 0x800A8000 (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    ASSERT(__bss_end <= 0x800C4338, "bss runs into the display-list write pointer")

    /* Game state at fixed addresses (halfwords), between the image and .bss. */
    demo_human_mask = 0x800A6EAE;
    demo_cheat_flags = 0x800A6EB4;
    demo_fire_streak = 0x800A712A;
    demo_fire_timer = 0x800A712C;
    demo_game_mode = 0x800A71C4;
    demo_matchup_codes = 0x800A7738;

    /* Words the display hooks read, above .bss (the boot code does not clear them; the
     * game writes both before they are read). */
    demo_dl = 0x800C4338;
    demo_camera_x = 0x8015D470;

    /DISCARD/ :
    {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
        *(.note .note.*) *(.eh_frame) *(.mdebug.*) *(.gcc_compiled_long32)
    }
}
