// The instruction loop, the interrupt, HALT, the ROM traps, ports, block
// repetition across event times, and the order of bus accesses.
#include <cstring>

#include "tests/z80/z80_fixture.h"

using namespace z80_test;

TEST(registers, pair_and_half_views_agree) {
    z80_registers.bc.w = 0x1234;
    EXPECT_EQ(z80_registers.bc.h, 0x12);
    EXPECT_EQ(z80_registers.bc.l, 0x34);
    z80_registers.ix.h = 0xAB;
    z80_registers.ix.l = 0xCD;
    EXPECT_EQ(z80_registers.ix.w, 0xABCD);
}

TEST(registers, reset_zeroes_every_field_but_not_the_counter) {
    std::memset(&z80_registers, 0xA5, sizeof z80_registers);
    cpu_tstates = 1234;
    cpu_reset();
    const z80_register_file &z = z80_registers;
    for (uint16_t v : {z.af.w, z.bc.w, z.de.w, z.hl.w, z.af_alt.w, z.bc_alt.w, z.de_alt.w,
                       z.hl_alt.w, z.ix.w, z.iy.w, z.sp, z.pc})
        EXPECT_EQ(v, 0);
    for (uint8_t v : {z.i, z.r, z.r_top_bit, z.iff1, z.iff2, z.im}) EXPECT_EQ(v, 0);
    EXPECT_EQ(z.halted, 0);
    EXPECT_EQ(cpu_tstates, 1234u);
}

// --- Interrupts ----------------------------------------------------------------

TEST(interrupt, lost_when_disabled) {
    reset_bus();
    z80_registers.halted = 1;
    z80_registers.pc = 0x1234;
    z80_registers.sp = 0x8000;
    z80_registers.im = 1;
    cpu_interrupt();
    EXPECT_EQ(z80_registers.halted, 1);
    EXPECT_EQ(z80_registers.pc, 0x1234);
    EXPECT_EQ(z80_registers.sp, 0x8000);
    EXPECT_EQ(cpu_tstates, 0u);
    EXPECT_TRUE(writes().empty());
}

TEST(interrupt, modes_and_their_timing) {
    struct {
        uint8_t im;
        uint16_t pc;
        uint32_t tstates;
        uint32_t push_at;  // after the acknowledge cycle
    } const modes[] = {{0, 0x0038, 13, 7}, {1, 0x0038, 13, 7}, {2, 0x5678, 19, 7}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.im);
        reset_bus();
        z80_registers.iff1 = z80_registers.iff2 = 1;
        z80_registers.im = m.im;
        z80_registers.i = 0x90;
        memory[0x90FF] = 0x78;  // the vector: I * 256 + 0xFF
        memory[0x9100] = 0x56;
        z80_registers.pc = 0x1234;
        z80_registers.sp = 0x8000;
        z80_registers.r = 0x42;
        cpu_interrupt();
        EXPECT_EQ(z80_registers.pc, m.pc);
        EXPECT_EQ(cpu_tstates, m.tstates);
        EXPECT_EQ(z80_registers.iff1, 0);
        EXPECT_EQ(z80_registers.iff2, 0);
        EXPECT_EQ(z80_registers.r, 0x43);  // the acknowledge is an M1: R counts it
        EXPECT_EQ(z80_registers.sp, 0x7FFE);
        std::vector<bus_access> seen = writes();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].tstates, m.push_at);
        EXPECT_EQ(seen[1].tstates, m.push_at + 3);
        EXPECT_EQ(seen[0].address, 0x7FFF);
        EXPECT_EQ(seen[0].value, 0x12);
        EXPECT_EQ(seen[1].address, 0x7FFE);
        EXPECT_EQ(seen[1].value, 0x34);
    }
}

TEST(interrupt, mode_2_vector_at_ffff_and_push_at_sp_0) {
    reset_bus();
    z80_registers.iff1 = 1;
    z80_registers.im = 2;
    z80_registers.i = 0xFF;
    z80_registers.sp = 0x0000;
    z80_registers.pc = 0xABCD;
    memory[0xFFFF] = 0x34;  // low byte of the routine's address
    memory[0x0000] = 0x12;  // high byte, after the wrap
    log_reads = true;
    cpu_interrupt();
    // The push comes first and lands on FFFF/FFFE, then the vector is read
    // from FFFF (now the pushed high byte AB) and 0000.
    std::vector<bus_access> expected = {{'w', 0xFFFF, 0xAB, 7},
                                        {'w', 0xFFFE, 0xCD, 10},
                                        {'r', 0xFFFF, 0xAB, 13},
                                        {'r', 0x0000, 0x12, 16}};
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(z80_registers.pc, 0x12AB);
    EXPECT_EQ(z80_registers.sp, 0xFFFE);
}

TEST(interrupt, unknown_mode_is_reported) {
    reset_bus();
    z80_registers.iff1 = z80_registers.iff2 = 1;
    z80_registers.im = 3;
    z80_registers.pc = 0x1234;
    z80_registers.sp = 0x8000;
    testing::internal::CaptureStderr();
    cpu_interrupt();
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "spindlewick: Unknown interrupt mode 3\n");
    EXPECT_EQ(z80_registers.pc, 0x1234);
    EXPECT_EQ(z80_registers.sp, 0x7FFE);
    EXPECT_EQ(z80_registers.iff1, 0);
    EXPECT_EQ(cpu_tstates, 0u);
}

TEST(interrupt, accepted_right_after_ei) {
    reset_bus();
    poke(code_address, {0xFB});  // EI
    z80_registers.pc = code_address;
    z80_registers.sp = 0x8000;
    z80_registers.im = 1;
    run_for(4);
    EXPECT_EQ(z80_registers.iff1, 1);
    EXPECT_EQ(z80_registers.iff2, 1);
    cpu_interrupt();
    EXPECT_EQ(z80_registers.pc, 0x0038);
}

TEST(interrupt, during_halt_returns_after_the_halt) {
    reset_bus();
    // 8000: EI; HALT; LD A,55h     0038: EI; RETI
    poke(code_address, {0xFB, 0x76, 0x3E, 0x55});
    poke(0x0038, {0xFB, 0xED, 0x4D});
    z80_registers.pc = code_address;
    z80_registers.sp = 0x7000;
    z80_registers.im = 1;
    run_for(4 + 4);
    EXPECT_NE(z80_registers.halted, 0);
    EXPECT_EQ(z80_registers.pc, 0x8002);  // already past the HALT
    uint8_t r = z80_registers.r;
    uint32_t before = cpu_tstates;
    run_for(1001);
    // 4 T-states a pass, nothing fetched, R counting each.
    EXPECT_EQ(cpu_tstates - before, 1004u);
    EXPECT_EQ(z80_registers.r, static_cast<uint8_t>(r + 251));
    EXPECT_EQ(z80_registers.pc, 0x8002);

    cpu_interrupt();
    EXPECT_EQ(z80_registers.halted, 0);
    EXPECT_EQ(memory[0x6FFF], 0x80);
    EXPECT_EQ(memory[0x6FFE], 0x02);
    run_for(4 + 14 + 7);  // EI, RETI, LD A,55h
    EXPECT_EQ(z80_registers.af.h, 0x55);
    EXPECT_EQ(z80_registers.pc, 0x8004);
}

TEST(interrupt, halt_with_interrupts_disabled_persists_across_calls) {
    reset_bus();
    poke(code_address, {0x76});
    z80_registers.pc = code_address;
    run_for(4);
    run_for(10);  // three passes: the counter may pass the event by up to 3
    EXPECT_EQ(cpu_tstates, 16u);
    cpu_interrupt();
    EXPECT_NE(z80_registers.halted, 0);
}

TEST(interrupt, interrupt_mode_instructions) {
    struct {
        uint8_t opcode;
        uint8_t im;
    } const cases[] = {{0x46, 0}, {0x4E, 0}, {0x66, 0}, {0x6E, 0},
                       {0x56, 1}, {0x76, 1}, {0x5E, 2}, {0x7E, 2}};
    for (const auto &c : cases) {
        reset_bus();
        z80_registers.im = 3;
        poke(code_address, {0xED, c.opcode});
        z80_registers.pc = code_address;
        run_for(8);
        EXPECT_EQ(z80_registers.im, c.im) << int(c.opcode);
        EXPECT_EQ(cpu_tstates, 8u);
    }
}

TEST(interrupt, di_ei_retn_and_the_flip_flops) {
    reset_bus();
    // EI; DI; RETN with IFF2 set by hand
    poke(code_address, {0xFB, 0xF3, 0xED, 0x45});
    poke(0x7000, {0x00, 0x90});
    z80_registers.pc = code_address;
    z80_registers.sp = 0x7000;
    run_for(4);
    EXPECT_EQ(z80_registers.iff1 + z80_registers.iff2, 2);
    run_for(4);
    EXPECT_EQ(z80_registers.iff1 + z80_registers.iff2, 0);
    z80_registers.iff2 = 1;
    run_for(14);
    EXPECT_EQ(z80_registers.iff1, 1);
    EXPECT_EQ(z80_registers.pc, 0x9000);
}

// --- The loop and event times ------------------------------------------------------

TEST(loop, returns_at_once_when_the_event_is_due) {
    reset_bus();
    cpu_tstates = 500;
    next_event_tstates = 500;
    cpu_run();
    EXPECT_EQ(cpu_tstates, 500u);
    EXPECT_EQ(z80_registers.pc, 0);
    EXPECT_EQ(z80_registers.r, 0);
}

TEST(loop, jr_to_itself_runs_until_the_event) {
    reset_bus();
    poke(code_address, {0x18, 0xFE});
    z80_registers.pc = code_address;
    run_for(100);
    EXPECT_EQ(cpu_tstates, 108u);  // nine passes of 12
    EXPECT_EQ(z80_registers.pc, code_address);
    EXPECT_EQ(z80_registers.r, 9);
}

// A port write that schedules an earlier event stops the loop after that
// instruction: next_event_tstates is read before every instruction.
static uint8_t stopping_port_value;
static void stopping_port_write(uint16_t, uint8_t value) {
    stopping_port_value = value;
    next_event_tstates = cpu_tstates;
}

TEST(loop, an_event_scheduled_by_an_instruction_counts_at_once) {
    reset_bus();
    machine_write_port = stopping_port_write;
    poke(code_address, {0x3E, 0x07, 0xD3, 0xFE, 0x00, 0x00});  // LD A,7; OUT (FEh),A; NOP
    z80_registers.pc = code_address;
    next_event_tstates = 1000;
    cpu_run();
    EXPECT_EQ(stopping_port_value, 0x07);
    EXPECT_EQ(cpu_tstates, 18u);
    EXPECT_EQ(z80_registers.pc, 0x8004);
}

TEST(loop, pc_wraps_at_ffff) {
    reset_bus();
    memory[0xFFFF] = 0x3E;  // LD A,n with n at 0000
    memory[0x0000] = 0x99;
    z80_registers.pc = 0xFFFF;
    run_for(7);
    EXPECT_EQ(z80_registers.af.h, 0x99);
    EXPECT_EQ(z80_registers.pc, 0x0001);

    reset_bus();
    poke(0xFFFE, {0x01, 0x34});  // LD BC,nn across the wrap
    memory[0x0000] = 0x12;
    z80_registers.pc = 0xFFFE;
    run_for(10);
    EXPECT_EQ(z80_registers.bc.w, 0x1234);
    EXPECT_EQ(z80_registers.pc, 0x0001);
}

TEST(loop, exchanges) {
    reset_bus();
    poke(code_address, {0x08, 0xD9});  // EX AF,AF'; EXX
    z80_registers.af.w = 0x1111;
    z80_registers.bc.w = 0x2222;
    z80_registers.de.w = 0x3333;
    z80_registers.hl.w = 0x4444;
    z80_registers.af_alt.w = 0xAAAA;
    z80_registers.bc_alt.w = 0xBBBB;
    z80_registers.de_alt.w = 0xCCCC;
    z80_registers.hl_alt.w = 0xDDDD;
    z80_registers.pc = code_address;
    run_for(8);
    EXPECT_EQ(z80_registers.af.w, 0xAAAA);
    EXPECT_EQ(z80_registers.af_alt.w, 0x1111);
    EXPECT_EQ(z80_registers.bc.w, 0xBBBB);
    EXPECT_EQ(z80_registers.de.w, 0xCCCC);
    EXPECT_EQ(z80_registers.hl.w, 0xDDDD);
    EXPECT_EQ(z80_registers.bc_alt.w, 0x2222);
    EXPECT_EQ(z80_registers.de_alt.w, 0x3333);
    EXPECT_EQ(z80_registers.hl_alt.w, 0x4444);
    EXPECT_EQ(cpu_tstates, 8u);
}

TEST(loop, ld_a_r_after_ld_r_a) {
    reset_bus();
    poke(code_address, {0xED, 0x4F, 0xED, 0x5F});  // LD R,A; LD A,R
    z80_registers.af.w = 0x7F00;
    z80_registers.iff2 = 1;
    z80_registers.pc = code_address;
    run_for(18);
    // R has run on to 0x81 through the two fetches; bit 7 comes from A's 0.
    EXPECT_EQ(z80_registers.r, 0x81);
    EXPECT_EQ(z80_registers.af.h, 0x01);
    EXPECT_EQ(z80_registers.af.l, 0x04);  // P/V from IFF2

    reset_bus();
    poke(code_address, {0xED, 0x4F, 0xED, 0x5F});
    z80_registers.af.w = 0xFF01;  // LD R,A with bit 7 set keeps it for LD A,R
    z80_registers.pc = code_address;
    run_for(18);
    EXPECT_EQ(z80_registers.r, 0x01);
    EXPECT_EQ(z80_registers.af.h, 0x81);
    EXPECT_EQ(z80_registers.af.l, 0x81);  // S, C kept, P/V clear with IFF2 clear
}

TEST(loop, ld_a_i_and_ld_i_a) {
    reset_bus();
    poke(code_address, {0xED, 0x47, 0xAF, 0xED, 0x57});  // LD I,A; XOR A; LD A,I
    z80_registers.af.w = 0x8000;
    z80_registers.iff2 = 1;
    z80_registers.pc = code_address;
    run_for(9 + 4 + 9);
    EXPECT_EQ(z80_registers.i, 0x80);
    EXPECT_EQ(z80_registers.af.h, 0x80);
    EXPECT_EQ(z80_registers.af.l, 0x84);
}

// --- Block instructions across event times ----------------------------------------

TEST(block, ldir_repeats_one_step_per_fetch) {
    reset_bus();
    poke(code_address, {0xED, 0xB0});
    poke(0x9000, {0x11, 0x22, 0x33});
    z80_registers.hl.w = 0x9000;
    z80_registers.de.w = 0xA000;
    z80_registers.bc.w = 3;
    z80_registers.pc = code_address;
    const uint32_t steps[] = {21, 21, 16};
    for (uint32_t step : steps) {
        uint32_t before = cpu_tstates;
        run_for(1);
        EXPECT_EQ(cpu_tstates - before, step);
    }
    EXPECT_EQ(memory[0xA000], 0x11);
    EXPECT_EQ(memory[0xA002], 0x33);
    EXPECT_EQ(z80_registers.pc, 0x8002);
    EXPECT_EQ(z80_registers.bc.w, 0);
    EXPECT_EQ(z80_registers.r, 6);
    EXPECT_EQ(z80_registers.af.l & flag_pv, 0);
    // Each write sees the step's 16 T-states; the 5 of a repeat come after.
    std::vector<bus_access> seen = writes();
    ASSERT_EQ(seen.size(), 3u);
    // Each step writes in its fourth cycle, 11 T-states in.
    EXPECT_EQ(seen[0].tstates, 11u);
    EXPECT_EQ(seen[1].tstates, 21u + 11u);
    EXPECT_EQ(seen[2].tstates, 42u + 11u);
}

TEST(block, ldir_stops_at_an_event_and_resumes) {
    reset_bus();
    poke(code_address, {0xED, 0xB0, 0x3E, 0x77});  // LDIR; LD A,77h
    for (int i = 0; i < 10; i++) memory[0x9000 + i] = static_cast<uint8_t>(i + 1);
    z80_registers.hl.w = 0x9000;
    z80_registers.de.w = 0xA000;
    z80_registers.bc.w = 10;
    z80_registers.pc = code_address;
    run_for(50);  // three steps of 21 pass the event at 50
    EXPECT_EQ(cpu_tstates, 63u);
    EXPECT_EQ(z80_registers.bc.w, 7);
    EXPECT_EQ(z80_registers.pc, code_address);
    EXPECT_EQ(memory[0xA003], 0);
    EXPECT_NE(z80_registers.af.l & flag_pv, 0);
    // The remaining six repeats, the last step and LD A,77h.
    run_for(6 * 21 + 16 + 7);
    EXPECT_EQ(cpu_tstates, 9u * 21 + 16 + 7);
    EXPECT_EQ(z80_registers.bc.w, 0);
    EXPECT_EQ(memory[0xA009], 10);
    EXPECT_EQ(z80_registers.af.h, 0x77);
    EXPECT_EQ(z80_registers.pc, 0x8004);
    EXPECT_EQ(z80_registers.de.w, 0xA00A);
}

TEST(block, ldir_with_bc_0_copies_65536_bytes) {
    reset_bus();
    poke(0x0100, {0xED, 0xB0});
    z80_registers.hl.w = 0x4000;
    z80_registers.de.w = 0x4000;
    z80_registers.bc.w = 0;
    z80_registers.pc = 0x0100;
    next_event_tstates = 0xFFFFFFFF;
    // Runs until the instruction after LDIR: NOP at 0x0102.
    run_for(65535u * 21 + 16);
    EXPECT_EQ(writes().size(), 65536u);
    EXPECT_EQ(z80_registers.bc.w, 0);
    EXPECT_EQ(z80_registers.hl.w, 0x4000);
    EXPECT_EQ(cpu_tstates, 65535u * 21 + 16);
    EXPECT_EQ(z80_registers.pc, 0x0102);
}

// Memory reached through the bank tables (the processor's fast path, where
// a repeating block instruction may run its passes without leaving the
// instruction) and memory reached through the hooks must run a block
// instruction alike: the same registers, T-states and memory, also when an
// event falls due in the middle and when the block writes over itself.
TEST(block, repeats_alike_on_the_fast_path_and_through_the_hooks) {
    struct block_case {
        const char *name;
        std::vector<uint8_t> code;  // at 0x8000, followed by NOPs
        uint16_t hl, de, bc, af;
        uint32_t slice;  // the event every `slice` T-states
    } const cases[] = {
        {"LDIR", {0xED, 0xB0}, 0x9000, 0xA000, 40, 0x0000, 0xFFFFFF},
        {"LDDR", {0xED, 0xB8}, 0x9040, 0xA040, 40, 0x0000, 0xFFFFFF},
        {"LDIR across events", {0xED, 0xB0}, 0x9000, 0xA000, 40, 0x0000, 50},
        {"LDIR, events on odd T-states", {0xED, 0xB0}, 0x9000, 0xA000, 40, 0x0000, 7},
        {"CPIR finds its byte", {0xED, 0xB1}, 0x9000, 0x0000, 40, 0x1700, 0xFFFFFF},
        {"CPDR runs out", {0xED, 0xB9}, 0x9040, 0x0000, 40, 0xEE00, 0xFFFFFF},
        {"CPIR across events", {0xED, 0xB1}, 0x9000, 0x0000, 40, 0x2500, 30},
        // The third step writes a NOP over the ED prefix: the next fetch
        // runs it, and the B0 after it runs as OR B.
        {"LDIR writing over itself", {0xED, 0xB0}, 0x9000, 0x7FFE, 4, 0x0000, 0xFFFFFF},
    };
    constexpr uint32_t length = 1200;
    for (const block_case &c : cases) {
        SCOPED_TRACE(c.name);
        struct outcome {
            z80_register_file registers;
            uint32_t tstates;
            std::vector<uint8_t> memory;
        } runs[2];
        for (int fast = 0; fast < 2; fast++) {
            reset_bus();
            for (int i = 0; i < 0x100; i++) memory[0x9000 + i] = static_cast<uint8_t>(i * 3 + 1);
            memory[0x9000] = memory[0x9001] = memory[0x9002] = memory[0x9003] = 0x00;
            poke(code_address, c.code);
            if (fast) {
                for (int bank = 0; bank < 4; bank++)
                    cpu_memory.read[bank] = cpu_memory.write[bank] = memory + bank * cpu_bank_size;
                cpu_memory_refresh();
            }
            z80_registers.pc = code_address;
            z80_registers.hl.w = c.hl;
            z80_registers.de.w = c.de;
            z80_registers.bc.w = c.bc;
            z80_registers.af.w = c.af;
            while (cpu_tstates < length) run_for(c.slice < length ? c.slice : length);
            runs[fast] = {z80_registers, cpu_tstates, {memory + 0x7F00, memory + 0xA100}};
        }
        const z80_register_file &a = runs[0].registers, &b = runs[1].registers;
        EXPECT_EQ(a.pc, b.pc);
        EXPECT_EQ(a.af.w, b.af.w);
        EXPECT_EQ(a.bc.w, b.bc.w);
        EXPECT_EQ(a.de.w, b.de.w);
        EXPECT_EQ(a.hl.w, b.hl.w);
        EXPECT_EQ(a.r, b.r);
        EXPECT_EQ(a.memptr, b.memptr);
        EXPECT_EQ(a.q_pc, b.q_pc);
        EXPECT_EQ(runs[0].tstates, runs[1].tstates);
        EXPECT_TRUE(runs[0].memory == runs[1].memory);
    }
}

TEST(block, lddr_counts) {
    reset_bus();
    poke(code_address, {0xED, 0xB8});
    poke(0x9000, {0x11, 0x22, 0x33});
    z80_registers.hl.w = 0x9002;
    z80_registers.de.w = 0xA002;
    z80_registers.bc.w = 3;
    z80_registers.pc = code_address;
    for (uint32_t step : {21u, 21u, 16u}) {
        uint32_t before = cpu_tstates;
        run_for(1);
        EXPECT_EQ(cpu_tstates - before, step);
    }
    EXPECT_EQ(memory[0xA000], 0x11);
    EXPECT_EQ(z80_registers.hl.w, 0x8FFF);
    EXPECT_EQ(z80_registers.de.w, 0x9FFF);
}

TEST(block, cpir_stops_at_the_first_match) {
    reset_bus();
    poke(code_address, {0xED, 0xB1});
    poke(0x9000, {0x01, 0x02, 0x42, 0x42});
    z80_registers.af.w = 0x4200;
    z80_registers.hl.w = 0x9000;
    z80_registers.bc.w = 5;
    z80_registers.pc = code_address;
    run_for(21 + 21 + 16);
    EXPECT_EQ(cpu_tstates, 58u);
    EXPECT_EQ(z80_registers.pc, 0x8002);
    EXPECT_EQ(z80_registers.hl.w, 0x9003);
    EXPECT_EQ(z80_registers.bc.w, 2);
    EXPECT_EQ(z80_registers.af.l & (flag_z | flag_pv | flag_n), flag_z | flag_pv | flag_n);

    // Without a match CPDR runs until BC is 0 and ends with P/V clear.
    reset_bus();
    poke(code_address, {0xED, 0xB9});
    z80_registers.af.w = 0x4200;
    z80_registers.hl.w = 0x9001;
    z80_registers.bc.w = 2;
    z80_registers.pc = code_address;
    run_for(21 + 16);
    EXPECT_EQ(z80_registers.pc, 0x8002);
    EXPECT_EQ(z80_registers.bc.w, 0);
    EXPECT_EQ(z80_registers.hl.w, 0x8FFF);
    EXPECT_EQ(z80_registers.af.l & (flag_z | flag_pv), 0);
}

TEST(block, inir_and_otir_ports) {
    reset_bus();
    poke(code_address, {0xED, 0xB2, 0xED, 0xB3});  // INIR; OTIR
    z80_registers.bc.w = 0x0210;
    z80_registers.hl.w = 0x9000;
    z80_registers.pc = code_address;
    port_input = 0x80;
    run_for(21 + 16);
    // INIR reads with B before its decrement.
    std::vector<bus_access> expected = {{'i', 0x0210, 0x80, 9},
                                        {'w', 0x9000, 0x80, 13},
                                        {'i', 0x0110, 0x80, 21 + 9},
                                        {'w', 0x9001, 0x80, 21 + 13}};
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(z80_registers.af.l, flag_z | flag_n);
    EXPECT_EQ(z80_registers.hl.w, 0x9002);

    accesses.clear();
    poke(0x9000, {0x05, 0x06});
    z80_registers.bc.w = 0x0210;
    z80_registers.hl.w = 0x9000;
    run_for(21 + 16);
    // OTIR writes with B already decremented.
    expected = {{'o', 0x0110, 0x05, 37 + 12}, {'o', 0x0010, 0x06, 58 + 12}};
    EXPECT_EQ(accesses, expected);
    // The last byte 06 plus the new L (02) is 08: no carry, even parity.
    EXPECT_EQ(z80_registers.af.l, flag_z | flag_pv);
    EXPECT_EQ(z80_registers.pc, 0x8004);
}

// --- Ports ---------------------------------------------------------------------

TEST(ports, addresses_and_values) {
    reset_bus();
    // OUT (FEh),A; IN A,(FEh); OUT (C),B; OUT (C),0; IN E,(C); OUTI
    poke(code_address, {0xD3, 0xFE, 0xDB, 0xFE, 0xED, 0x41, 0xED, 0x71, 0xED, 0x58});
    z80_registers.af.w = 0x07C5;
    z80_registers.bc.w = 0x1234;
    z80_registers.pc = code_address;
    port_input = 0x00;
    run_for(11 + 11);
    // The port cycle follows the opcode fetch and the operand read.
    std::vector<bus_access> expected = {{'o', 0x07FE, 0x07, 7}, {'i', 0x07FE, 0x00, 11 + 7}};
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(z80_registers.af.w, 0x00C5);  // IN A,(n) changes no flag
    accesses.clear();
    run_for(12 + 12 + 12);
    // Through C: after the two opcode fetches.
    expected = {
        {'o', 0x1234, 0x12, 22 + 8}, {'o', 0x1234, 0x00, 34 + 8}, {'i', 0x1234, 0x00, 46 + 8}};
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(z80_registers.de.l, 0x00);
    EXPECT_EQ(z80_registers.af.l, 0x45);  // Z and parity from the byte, C kept
}

// --- ROM traps -----------------------------------------------------------------

TEST(traps, save_trap_on_ex_af_at_04d0) {
    for (int result : {0, 1}) {
        reset_bus();
        save_trap_result = result;
        memory[0x04D0] = 0x08;
        z80_registers.pc = 0x04D0;
        z80_registers.af.w = 0x1111;
        z80_registers.af_alt.w = 0x2222;
        run_for(4);
        EXPECT_EQ(save_trap_calls, 1);
        EXPECT_EQ(z80_registers.af.w, result == 0 ? 0x1111 : 0x2222) << result;
        EXPECT_EQ(cpu_tstates, 4u);
    }
    reset_bus();
    save_trap_result = 0;
    memory[0x04D1] = 0x08;  // any other address: an ordinary exchange
    z80_registers.pc = 0x04D1;
    z80_registers.af_alt.w = 0x2222;
    run_for(4);
    EXPECT_EQ(save_trap_calls, 0);
    EXPECT_EQ(z80_registers.af.w, 0x2222);
}

TEST(traps, load_trap_on_ret_nz_at_056b) {
    struct {
        int result;
        uint8_t f;
        uint16_t pc;
        uint16_t sp;
        uint32_t tstates;
    } const cases[] = {
        {0, 0x00, 0x05E2, 0x7000, 5},   // handled: nothing popped even with Z clear
        {1, 0x00, 0x1234, 0x7002, 11},  // not handled: RET NZ as usual
        {1, 0x40, 0x056C, 0x7000, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        reset_bus();
        load_trap_result = c.result;
        memory[0x056B] = 0xC0;
        poke(0x7000, {0x34, 0x12});
        z80_registers.af.l = c.f;
        z80_registers.pc = 0x056B;
        z80_registers.sp = 0x7000;
        run_for(5);
        EXPECT_EQ(load_trap_calls, 1);
        EXPECT_EQ(z80_registers.pc, c.pc);
        EXPECT_EQ(z80_registers.sp, c.sp);
        EXPECT_EQ(cpu_tstates, c.tstates);
    }
    reset_bus();
    load_trap_result = 0;
    memory[0x056C] = 0xC0;
    poke(0x7000, {0x34, 0x12});
    z80_registers.pc = 0x056C;
    z80_registers.sp = 0x7000;
    run_for(5);
    EXPECT_EQ(load_trap_calls, 0);
    EXPECT_EQ(z80_registers.pc, 0x1234);
}

// The traps sit where the model's ROM table puts them, and nowhere without
// one.
TEST(traps, only_at_the_sites_handed_down) {
    struct {
        cpu_trap_sites_record sites;
        uint16_t at;
        uint8_t opcode;
        int loads, saves;
    } const cases[] = {
        {{0x1000, 0x2000}, 0x1000, 0xC0, 1, 0},
        {{0x1000, 0x2000}, 0x2000, 0x08, 0, 1},
        {{0x1000, 0x2000}, 0x056B, 0xC0, 0, 0},  // the 48K's site is only a default of the test
        {{cpu_no_trap_site, cpu_no_trap_site}, 0x0000, 0xC0, 0, 0},
        {{0xFFFF, 0xFFFF}, 0xFFFF, 0x08, 0, 1},  // PC wraps past the site
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at);
        reset_bus();
        cpu_trap_sites = c.sites;
        memory[c.at] = c.opcode;
        z80_registers.pc = c.at;
        z80_registers.sp = 0x7000;
        run_for(4);
        EXPECT_EQ(load_trap_calls, c.loads);
        EXPECT_EQ(save_trap_calls, c.saves);
    }
}

// --- Bus access order ------------------------------------------------------------

TEST(access_order, call_reads_the_address_then_pushes) {
    reset_bus();
    poke(code_address, {0xCD, 0x34, 0x12});
    z80_registers.pc = code_address;
    z80_registers.sp = 0x7000;
    log_reads = true;
    run_for(17);
    std::vector<bus_access> expected = {{'r', 0x8000, 0xCD, 0},
                                        {'r', 0x8001, 0x34, 4},
                                        {'r', 0x8002, 0x12, 7},
                                        {'w', 0x6FFF, 0x80, 11},
                                        {'w', 0x6FFE, 0x03, 14}};
    EXPECT_EQ(accesses, expected);
}

TEST(access_order, ex_sp_hl_reads_both_then_writes_high_first) {
    reset_bus();
    poke(code_address, {0xE3});
    poke(0x7000, {0x34, 0x12});
    z80_registers.hl.w = 0xBEEF;
    z80_registers.pc = code_address;
    z80_registers.sp = 0x7000;
    log_reads = true;
    run_for(19);
    std::vector<bus_access> expected = {{'r', 0x8000, 0xE3, 0},
                                        {'r', 0x7000, 0x34, 4},
                                        {'r', 0x7001, 0x12, 7},
                                        {'w', 0x7001, 0xBE, 11},
                                        {'w', 0x7000, 0xEF, 14}};
    EXPECT_EQ(accesses, expected);
}

TEST(access_order, indexed_bit_group_reads) {
    reset_bus();
    poke(code_address, {0xFD, 0xCB, 0x05, 0xC6});  // SET 0,(IY+5)
    z80_registers.iy.w = 0x9000;
    z80_registers.pc = code_address;
    log_reads = true;
    run_for(23);
    // Two opcode fetches, the displacement and the operation byte, two
    // cycles of adding; the operand is read, worked on for a cycle and
    // written.
    std::vector<bus_access> expected = {{'r', 0x8000, 0xFD, 0},  {'r', 0x8001, 0xCB, 4},
                                        {'r', 0x8002, 0x05, 8},  {'r', 0x8003, 0xC6, 11},
                                        {'r', 0x9005, 0x00, 16}, {'w', 0x9005, 0x01, 20}};
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(z80_registers.r, 2);
}

TEST(access_order, ld_indexed_immediate_reads_the_displacement_first) {
    reset_bus();
    poke(code_address, {0xDD, 0x36, 0x02, 0x99});  // LD (IX+2),99h
    z80_registers.ix.w = 0x9000;
    z80_registers.pc = code_address;
    log_reads = true;
    run_for(19);
    std::vector<bus_access> expected = {{'r', 0x8000, 0xDD, 0},
                                        {'r', 0x8001, 0x36, 4},
                                        {'r', 0x8002, 0x02, 8},
                                        {'r', 0x8003, 0x99, 11},
                                        {'w', 0x9002, 0x99, 16}};
    EXPECT_EQ(accesses, expected);
}

// A bank whose pointers are cleared (read, fast_read and fast_fetch, write
// and fast_write) is reached through the hooks again at once, without
// cpu_memory_refresh: the idle-loop skipper records a pass that way.
TEST(memory_tables, cleared_bank_pointers_go_through_the_hooks) {
    reset_bus();
    for (int bank = 0; bank < 4; bank++)
        cpu_memory.read[bank] = cpu_memory.write[bank] = memory + bank * cpu_bank_size;
    cpu_memory_refresh();
    cpu_memory.read[2] = cpu_memory.fast_read[2] = cpu_memory.fast_fetch[2] = nullptr;
    cpu_memory.write[2] = cpu_memory.fast_write[2] = nullptr;
    poke(code_address, {0x7E, 0x77, 0x3A, 0x00, 0x40});  // LD A,(HL); LD (HL),A; LD A,(4000h)
    memory[0x9000] = 0x5A;
    z80_registers.hl.w = 0x9000;
    z80_registers.pc = code_address;
    log_reads = true;
    run_for(7 + 7 + 13);
    // Bank 2 (0x8000-0xBFFF: the code and (HL)) through the hooks; bank 1
    // on its table, unseen.
    std::vector<bus_access> expected = {{'r', 0x8000, 0x7E, 0},  {'r', 0x9000, 0x5A, 4},
                                        {'r', 0x8001, 0x77, 7},  {'w', 0x9000, 0x5A, 11},
                                        {'r', 0x8002, 0x3A, 14}, {'r', 0x8003, 0x00, 18},
                                        {'r', 0x8004, 0x40, 21}};
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(z80_registers.af.h, 0x00);
}
