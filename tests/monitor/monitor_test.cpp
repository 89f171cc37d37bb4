// The monitor's commands on the real core: small programs poked into RAM,
// run under breakpoints, watches and the stepping commands.
#include "monitor/monitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "media/media.h"
#include "z80/z80.h"

namespace fs = std::filesystem;

namespace {

class monitor_test : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(core_start(false), 0);
        std::memset(ram_pages, 0, sizeof ram_pages);
        monitor_reset();
    }
    void TearDown() override {
        monitor_reset();
        core_end();
    }
    void model(int type) { ASSERT_EQ(core_reset(type), 0); }
    // The answer without its last line end.
    static std::string ask(const std::string &line) {
        std::string answer = monitor_command(line);
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }
    // The program at `at`, PC there, the stack at FF00, interrupts off.
    static void code(uint16_t at, const std::vector<uint8_t> &bytes) {
        for (size_t k = 0; k < bytes.size(); k++)
            machine_write_byte(static_cast<uint16_t>(at + k), bytes[k]);
        z80_registers.pc = at;
        z80_registers.sp = 0xFF00;
        z80_registers.iff1 = z80_registers.iff2 = 0;
    }
    static std::string scratch(const std::string &name) {
        return (fs::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
    }
    static bool has(const std::string &text, const std::string &part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(monitor_test, numbers_in_every_form_and_symbols_as_assemblers_write_them) {
    const std::string path = scratch("labels.sym");
    {
        std::ofstream out(path);
        out << "pasmo_name\tEQU 08001H\n"             // pasmo
            << "sjasm_name: EQU 0x00008001\n"         // sjasmplus
            << "z88dk_name = $8001 ; section code\n"  // z88dk
            << "\n; a comment line\n";
    }
    EXPECT_EQ(ask("symbols " + path), "3 symbols from " + path);
    fs::remove(path);
    for (const char *text :
         {"0x8001", "$8001", "8001h", "#8001", "32769", "pasmo_name", "sjasm_name", "z88dk_name"}) {
        EXPECT_EQ(ask(std::string("mem ") + text + " 1").substr(0, 4), "8001") << text;
    }
    for (const char *text : {"8001", "0x", "$", "h", "12ab", "unknown", "0x10000"}) {
        const std::string answer = ask(std::string("dis ") + text + " 1");
        // 8001 is decimal (1F41); the others are no address at all.
        if (std::string(text) == "8001") {
            EXPECT_EQ(answer.substr(0, 4), "1F41");
        } else {
            EXPECT_EQ(answer.rfind("error: ", 0), 0u) << text << ": " << answer;
        }
    }
    // A label stands for its address in the disassembly.
    code(0x8000, {0xC3, 0x01, 0x80});
    EXPECT_TRUE(has(ask("dis $8000 1"), "JP pasmo_name")) << ask("dis $8000 1");
}

TEST_F(monitor_test, a_symbol_file_with_a_bad_line_is_refused_whole) {
    const std::string path = scratch("bad.sym");
    {
        std::ofstream out(path);
        out << "good EQU 1234h\nbad EQU nothing\n";
    }
    EXPECT_EQ(ask("symbols " + path), "error: " + path + ":2: bad value `nothing'");
    fs::remove(path);
    EXPECT_EQ(ask("mem good 1").rfind("error: ", 0), 0u);
    EXPECT_EQ(ask("symbols /nonexistent.sym"), "error: can't read `/nonexistent.sym'");
}

// 8000 CALL 8020; LD B,3; DJNZ $; LD HL,9000; LD DE,A000; LD BC,16; LDIR; JR $
// 8020 CALL 8030; LD A,5; RET        8030 INC A; RET
void stepping_program() {
    for (int k = 0; k < 16; k++) machine_write_byte(static_cast<uint16_t>(0x9000 + k), 0x40 + k);
    for (auto [at, bytes] : std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{
             {0x8000, {0xCD, 0x20, 0x80, 0x06, 0x03, 0x10, 0xFE, 0x21, 0x00, 0x90,
                       0x11, 0x00, 0xA0, 0x01, 0x10, 0x00, 0xED, 0xB0, 0x18, 0xFE}},
             {0x8020, {0xCD, 0x30, 0x80, 0x3E, 0x05, 0xC9}},
             {0x8030, {0x3C, 0xC9}}}) {
        for (size_t k = 0; k < bytes.size(); k++)
            machine_write_byte(static_cast<uint16_t>(at + k), bytes[k]);
    }
    z80_registers.pc = 0x8000;
    z80_registers.sp = 0xFF00;
}

TEST_F(monitor_test, next_steps_over_calls_loops_and_block_moves) {
    stepping_program();
    EXPECT_EQ(ask("next").substr(0, 4), "8003");  // both calls run, back on our stack
    EXPECT_EQ(z80_registers.sp, 0xFF00);
    EXPECT_EQ(z80_registers.af.h, 0x05);
    EXPECT_EQ(ask("step").substr(0, 4), "8005");
    EXPECT_EQ(ask("next").substr(0, 4), "8007");  // DJNZ to its end
    EXPECT_EQ(z80_registers.bc.h, 0);
    EXPECT_EQ(ask("step 3").substr(0, 4), "8010");
    EXPECT_EQ(ask("next").substr(0, 4), "8012");  // LDIR to its end
    EXPECT_EQ(z80_registers.bc.w, 0);
    EXPECT_EQ(ask("mem $A000 16"),
              "A000  40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F  "
              "@ABCDEFGHIJKLMNO");
    // next on anything else is one step.
    EXPECT_EQ(ask("next").substr(0, 4), "8012");
}

TEST_F(monitor_test, finish_runs_to_the_return_of_the_routine_it_is_in) {
    stepping_program();
    ask("step");  // into 8020, with a call still to make
    EXPECT_EQ(z80_registers.pc, 0x8020);
    EXPECT_EQ(ask("finish").substr(0, 4), "8003");  // the inner routine's return is not it
    EXPECT_EQ(z80_registers.sp, 0xFF00);
    stepping_program();
    ask("step 2");  // into 8030
    EXPECT_EQ(ask("finish").substr(0, 4), "8023");
    EXPECT_EQ(ask("finish").substr(0, 4), "8003");
}

TEST_F(monitor_test, conditions_and_hit_counts) {
    code(0x8000, {0x3C, 0x18, 0xFD});  // INC A; JR 8000
    EXPECT_EQ(ask("break $8001 if A==3"), "1 break 8001 if A==3 hits 0");
    EXPECT_EQ(ask("continue"), "break at 8001");
    EXPECT_EQ(z80_registers.af.h, 3);
    EXPECT_EQ(ask("delete 1"), "deleted 1");
    EXPECT_EQ(ask("break $8001 count 4"), "2 break 8001 count 4 hits 0");
    EXPECT_EQ(ask("continue"), "break at 8001");
    EXPECT_EQ(z80_registers.af.h, 7);
    EXPECT_EQ(ask("list"), "2 break 8001 count 4 hits 4");
    ask("delete");
    machine_write_byte(0x9000, 0x2A);
    ask("break $8000-$8001 if ($9000) != $2A");
    ask("break $8000 if a >= 10");
    EXPECT_EQ(ask("continue"), "break at 8000");
    EXPECT_EQ(z80_registers.af.h, 10);
}

// The machine after 120 frames of the 48K's start: registers, T-state and
// a sum over the RAM.
std::string machine_after_boot(const char *breakpoint) {
    if (breakpoint != nullptr) monitor_command(breakpoint);
    monitor_command("continue 120");
    uint32_t sum = 0;
    for (size_t k = 0; k < ram_page_count * ram_page_size; k++) sum = sum * 31 + ram_pages[k];
    monitor_command("delete");
    return monitor_command("regs") + std::to_string(sum);
}

TEST_F(monitor_test, breakpoints_that_do_not_stop_leave_the_run_as_it_was) {
    // Each way the machine can run: frames at full speed, to marked
    // addresses only, and instruction by instruction.
    const std::string plain = machine_after_boot(nullptr);
    for (const char *armed : {"break $FFF0", "break $FFF0 if A==$FF", "break int if A==1",
                              "watch read $FFF0 count 100000", "port out $FFFF $1234"}) {
        model(machine_type_48k);
        EXPECT_EQ(machine_after_boot(armed), plain) << armed;
    }
}

TEST_F(monitor_test, execution_breakpoints_by_rom_and_ram_page) {
    model(machine_type_128k);  // page 0 in bank 3 after a reset
    code(0xC000, {0x18, 0xFE});
    ask("break $C000 page 1");
    EXPECT_EQ(ask("continue 1").rfind("frame ", 0), 0u);
    ask("break $C000 page 0");
    EXPECT_EQ(ask("continue"), "break at C000");
    // The 48K boots from its one ROM, ROM 0.
    model(machine_type_48k);
    ask("delete");
    ask("break $0000-$3FFF rom 1");
    EXPECT_EQ(ask("continue 1").rfind("frame ", 0), 0u);
    ask("break $0000-$3FFF rom 0");
    EXPECT_EQ(ask("continue").rfind("break at ", 0), 0u);
}

TEST_F(monitor_test, read_watches_see_data_not_the_instructions_own_bytes) {
    machine_write_byte(0x9000, 0x2A);
    code(0x8000, {0x3A, 0x00, 0x90, 0x18, 0xFE});  // LD A,($9000); JR $
    ask("watch read $8001-$8002");
    EXPECT_EQ(ask("continue 1").rfind("frame ", 0), 0u);
    z80_registers.pc = 0x8000;
    ask("watch read $9000");
    EXPECT_EQ(ask("continue"), "watch read 9000=2A by 8000, at 8003");
    EXPECT_EQ(z80_registers.af.h, 0x2A);  // the read still read
}

TEST_F(monitor_test, write_watches_on_the_stack_and_the_screen) {
    code(0x8000, {0xC5, 0x32, 0x00, 0x40, 0x18, 0xFE});  // PUSH BC; LD ($4000),A; JR $
    z80_registers.bc.w = 0x1234;
    z80_registers.af.h = 0x99;
    ask("watch write $FEFE-$FEFF");
    ask("watch write $4000");
    EXPECT_EQ(ask("continue"), "watch write FEFF=12 by 8000, at 8001");  // high byte first
    EXPECT_EQ(ask("continue"), "watch write 4000=99 by 8001, at 8004");
    EXPECT_EQ(machine_read_screen_byte(0), 0x99);
    EXPECT_EQ(ask("mem $FEFE 2").substr(0, 11), "FEFE  34 12");
}

TEST_F(monitor_test, a_watch_follows_the_paging_an_instruction_changes) {
    model(machine_type_128k);
    ram_pages[0] = ram_pages[ram_page_size] = 0;
    // LD BC,$7FFD; LD A,1; OUT (C),A (page 1 into bank 3); LD ($C000),A; JR $
    code(0x8000, {0x01, 0xFD, 0x7F, 0x3E, 0x01, 0xED, 0x79, 0x32, 0x00, 0xC0, 0x18, 0xFE});
    ask("watch write $C000");
    EXPECT_EQ(ask("continue"), "watch write C000=01 by 8007, at 800A");
    EXPECT_EQ(ram_pages[ram_page_size], 1);  // page 1, which the OUT put there
    EXPECT_EQ(ram_pages[0], 0);
}

TEST_F(monitor_test, port_and_interrupt_breakpoints) {
    code(0x8000, {0x3E, 0x07, 0xD3, 0xFE, 0xDB, 0xFE, 0x18, 0xFE});  // LD A,7; OUT; IN; JR $
    ask("port out $FF $FE");
    ask("port in $01 $00");
    EXPECT_EQ(ask("continue"), "port out 07FE=07 by 8002, at 8004");
    EXPECT_EQ(ask("continue").rfind("port in 07FE=", 0), 0u);
    EXPECT_EQ(ask("port in $01 $02"), "error: the value has bits outside the mask");
    ask("delete");
    code(0x8000, {0xED, 0x56, 0xFB, 0x76});  // IM 1; EI; HALT
    ask("break int");
    EXPECT_EQ(ask("continue"), "interrupt at 0038");
    EXPECT_EQ(z80_registers.halted, 0);
    // Halted again, then sent on elsewhere: PC is where it goes on.
    z80_registers.pc = 0x8004;
    z80_registers.halted = 1;
    ask("set PC $8000");
    EXPECT_EQ(z80_registers.halted, 0);
    EXPECT_EQ(ask("step").substr(0, 4), "8002");
}

TEST_F(monitor_test, a_trace_started_at_a_breakpoint) {
    code(0x8000, {0x3C, 0x18, 0xFD});  // INC A; JR 8000
    ask("break $8001 if A==2");
    ask("continue");
    const std::string path = scratch("session.trace");
    EXPECT_EQ(ask("trace " + path + " 3"), "tracing 3 instructions to " + path);
    EXPECT_EQ(ask("trace " + path), "error: a trace is being written already");
    ask("delete");
    ask("step 5");
    EXPECT_EQ(ask("trace off"), "error: no trace is being written");  // closed after 3
    // Each line: frame, T-state, PC and the instruction, the registers.
    std::ifstream in(path);
    std::vector<std::string> where;
    std::vector<long> tstates;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long frame, t;
        std::string pc, mnemonic, operands, af;
        fields >> frame >> t >> pc >> mnemonic >> operands >> af;
        where.push_back(pc + " " + mnemonic + " " + operands + " " + af);
        tstates.push_back(t);
    }
    fs::remove(path);
    const std::vector<std::string> expected = {"8001 JR $8000 AF=0200", "8000 INC A AF=0200",
                                               "8001 JR $8000 AF=0300"};
    EXPECT_EQ(where, expected);
    ASSERT_EQ(tstates.size(), 3u);
    EXPECT_EQ(tstates[1] - tstates[0], 12);  // JR
    EXPECT_EQ(tstates[2] - tstates[1], 4);   // INC A
    EXPECT_EQ(ask("trace /"), "error: can't write `/'");
}

TEST_F(monitor_test, registers_by_name) {
    struct {
        const char *set;
        const char *shown;
    } cases[] = {
        {"set BC $1234", "BC=1234"},
        {"set b 0x56", "BC=5634"},
        {"set IXH $AB", "IX=AB00"},
        {"set AF' 0x1111", "AF'=1111"},
        {"set MEMPTR $BEEF", "MEMPTR=BEEF"},
        {"set IM 2", "IM=2"},
        {"set IFF1 1", "IFF1=1"},
        {"set T 1000", "T=1000"},
        {"set SP 0FF4Ah", "SP=FF4A"},
        {"set R 255", "R=FF"},
    };
    for (const auto &c : cases) EXPECT_TRUE(has(ask(c.set), c.shown)) << c.set;
    const std::string before = ask("regs");
    for (const char *bad :
         {"set IM 3", "set IFF1 2", "set A $100", "set Q 1", "set T 69888", "set PC"}) {
        EXPECT_EQ(ask(bad).rfind("error: ", 0), 0u) << bad;
    }
    EXPECT_EQ(ask("regs"), before);
}

TEST_F(monitor_test, tstates_runs_to_the_first_boundary_past_the_count) {
    code(0x8000, {0x00, 0x18, 0xFD});  // NOP; JR 8000: 16 T-states a pass
    z80_registers.iff1 = 0;
    cpu_tstates = 100;
    ask("tstates 30");
    EXPECT_EQ(cpu_tstates, 132u);  // 4 + 12 + 4 + 12
}

TEST_F(monitor_test, blocks_saved_and_loaded_as_raw_bytes) {
    for (int k = 0; k < 16; k++) machine_write_byte(static_cast<uint16_t>(0x9000 + k), k * 3);
    const std::string path = scratch("block.bin");
    EXPECT_EQ(ask("save " + path + " $9000 16"), "saved 16 bytes from 9000 to " + path);
    EXPECT_EQ(fs::file_size(path), 16u);
    EXPECT_EQ(ask("load " + path + " $A000"), "loaded 16 bytes at A000");
    EXPECT_EQ(ask("mem $A000 16").substr(6), ask("mem $9000 16").substr(6));
    // Nothing is written where it would be lost or in the wrong format.
    EXPECT_EQ(ask("load " + path + " $3FF8"), "error: 3FF8 is ROM: nothing loaded");
    EXPECT_EQ(ask("load " + path + " $FFF8").rfind("error: ", 0), 0u);
    fs::remove(path);
    const std::string snapshot = scratch("block.z80");
    EXPECT_EQ(ask("save " + snapshot + " $9000 16").rfind("error: ", 0), 0u);
    EXPECT_FALSE(fs::exists(snapshot));
    EXPECT_EQ(ask("find $00 $03 $06 $09"), "9000 A000");
    EXPECT_EQ(ask("find $DE $AD $BE $EF $01"), "not found");
}

}  // namespace
