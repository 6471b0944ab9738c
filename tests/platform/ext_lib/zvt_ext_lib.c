/* A native library for the tests of external calls: one function per call
 * shape ("shape_<code>", the signature code's digits from the units up: the
 * result, then each argument, 1 real and 2 string), functions of 5 to 16
 * doubles, a string function that answers null, the entry-point receivers
 * and the initialisation and finalisation functions of a package. Each
 * function records what it received; zvt_record() shows the record. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* Size of each text buffer with its terminator, so a recorded argument keeps at most 63
   characters. */
#define ZVT_TEXT 64

/* Code that reads the record through zvt_record() needs a declaration with the same fields, order
   and array sizes, so a change here has to be made there as well. All zeros is the state after
   loading and after zvt_reset(). */
struct ZvtRecord {
    int calls;          /* functions called since the last reset */
    int code;           /* the last one's shape code (5..16: doubles) */
    /* Tells how many argument slots belong to the last call. Slots past it, and the slots of the
       other kind, can still hold values from earlier calls. */
    int argCount;
    /* Indexed by the argument's position, not by its place among the reals: shape_211(1.5, "x")
       fills reals[0] and texts[1]. The 16 slots are what doubles_16 needs. */
    double reals[16];
    char texts[16][ZVT_TEXT];
    /* Separates a null pointer from an empty string, since both leave an empty text in texts. */
    int textWasNull[16];
    int registerCalls;      /* Ext_RegisterCallbacks */
    int lowerRegisterCalls; /* registercallbacks */
    /* In the order post, create map, add double, add string. PostFromThread casts each slot back
       by its index, so the order must match Ext_RegisterCallbacks. */
    void* entryPoints[4];
    int initCalls;
    int finalCalls;
};

/* Lives in the library's own data, so a library that was really unloaded and loaded again starts
   with zeros, while one that stayed loaded keeps its counts. */
static struct ZvtRecord g_record;
/* The one buffer behind the results of TextResult. The next string function overwrites it, so a
   caller that wants to keep a result must copy it first, and must not free it. */
static char g_result[ZVT_TEXT];

/* Hands out the live record, not a snapshot: later calls change what the pointer shows. */
const struct ZvtRecord* zvt_record(void) { return &g_record; }
/* Also clears the registration count and the entry points, so zvt_start_thread() answers 0 until
   Ext_RegisterCallbacks runs again. The thread's state is kept outside the record and survives. */
void zvt_reset(void) { memset(&g_record, 0, sizeof g_record); }

/* Sets the header of the record and leaves the argument slots alone. Functions that skip it, such
   as zvt_init, zvt_final, the two registration functions and the no-ops, do not count in calls. */
static void Begin(int code, int argCount) {
    g_record.calls++;
    g_record.code = code;
    g_record.argCount = argCount;
}
/* The index is not checked against the array; the callers pass constants from 0 to 15. */
static void Real(int i, double v) { g_record.reals[i] = v; }
/* Copies the text, so the record stays valid after the caller releases its string. A null is
   stored as the flag plus an empty text, because "%s" must not be given a null pointer. */
static void Text(int i, const char* t) {
    g_record.textWasNull[i] = t == NULL;
    snprintf(g_record.texts[i], ZVT_TEXT, "%s", t ? t : "");
}
/* A string result naming the shape and its first argument's text. */
static const char* TextResult(int code) {
    /* Only the code goes into the text: TextResult(212) gives "s212". The longest, "s22222", fits
       the buffer easily. */
    snprintf(g_result, sizeof g_result, "s%d", code);
    return g_result;
}

/* Each real shape returns its code plus one half. The number names the function that really ran,
   and the half is lost if the result passes through an integer on its way back. */
double shape_1(void) {
    Begin(1, 0);
    return 1.5;
}

const char* shape_2(void) {
    Begin(2, 0);
    return TextResult(2);
}

/* Reading the code from the units: 1 is the real result, the next 1 the real argument. */
double shape_11(double a0) {
    Begin(11, 1);
    Real(0, a0);
    return 11.5;
}

/* The units digit alone sets this apart from shape_11: the argument is the same, but the result is
   a pointer and so comes back differently from a double. */
const char* shape_12(double a0) {
    Begin(12, 1);
    Real(0, a0);
    return TextResult(12);
}

/* Not to be confused with shape_12: here the string is the argument (tens digit) and the result is
   real (units digit). */
double shape_21(const char* a0) {
    Begin(21, 1);
    Text(0, a0);
    return 21.5;
}

const char* shape_22(const char* a0) {
    Begin(22, 1);
    Text(0, a0);
    return TextResult(22);
}

/* From here on two arguments, with the hundreds digit for the second one. The four argument
   combinations times two result kinds make eight functions. */
double shape_111(double a0, double a1) {
    Begin(111, 2);
    Real(0, a0);
    Real(1, a1);
    return 111.5;
}

const char* shape_112(double a0, double a1) {
    Begin(112, 2);
    Real(0, a0);
    Real(1, a1);
    return TextResult(112);
}

/* The digits run opposite to the parameter list: in 211 the leading 2 is the last argument, a1,
   and the middle 1 is a0. */
double shape_211(double a0, const char* a1) {
    Begin(211, 2);
    Real(0, a0);
    Text(1, a1);
    return 211.5;
}

const char* shape_212(double a0, const char* a1) {
    Begin(212, 2);
    Real(0, a0);
    Text(1, a1);
    return TextResult(212);
}

/* The mirror of shape_211. Where doubles and pointers travel in separate registers, as on x86-64
   System V, both shapes read the same registers, so a mix-up shows in the recorded code, the slots
   used and the result, not in damaged values. */
double shape_121(const char* a0, double a1) {
    Begin(121, 2);
    Text(0, a0);
    Real(1, a1);
    return 121.5;
}

const char* shape_122(const char* a0, double a1) {
    Begin(122, 2);
    Text(0, a0);
    Real(1, a1);
    return TextResult(122);
}

double shape_221(const char* a0, const char* a1) {
    Begin(221, 2);
    Text(0, a0);
    Text(1, a1);
    return 221.5;
}

const char* shape_222(const char* a0, const char* a1) {
    Begin(222, 2);
    Text(0, a0);
    Text(1, a1);
    return TextResult(222);
}

/* Three arguments: the thousands digit stands for a2, and eight combinations times two results
   make sixteen functions. */
double shape_1111(double a0, double a1, double a2) {
    Begin(1111, 3);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    return 1111.5;
}

const char* shape_1112(double a0, double a1, double a2) {
    Begin(1112, 3);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    return TextResult(1112);
}

double shape_2111(double a0, double a1, const char* a2) {
    Begin(2111, 3);
    Real(0, a0);
    Real(1, a1);
    Text(2, a2);
    return 2111.5;
}

const char* shape_2112(double a0, double a1, const char* a2) {
    Begin(2112, 3);
    Real(0, a0);
    Real(1, a1);
    Text(2, a2);
    return TextResult(2112);
}

/* The string sits between two reals: 1211 reads from the units as real result, real a0, string a1,
   real a2. Only texts[1], reals[0] and reals[2] are written. */
double shape_1211(double a0, const char* a1, double a2) {
    Begin(1211, 3);
    Real(0, a0);
    Text(1, a1);
    Real(2, a2);
    return 1211.5;
}

const char* shape_1212(double a0, const char* a1, double a2) {
    Begin(1212, 3);
    Real(0, a0);
    Text(1, a1);
    Real(2, a2);
    return TextResult(1212);
}

double shape_2211(double a0, const char* a1, const char* a2) {
    Begin(2211, 3);
    Real(0, a0);
    Text(1, a1);
    Text(2, a2);
    return 2211.5;
}

const char* shape_2212(double a0, const char* a1, const char* a2) {
    Begin(2212, 3);
    Real(0, a0);
    Text(1, a1);
    Text(2, a2);
    return TextResult(2212);
}

/* The string comes first, which puts the 2 in the tens digit, next to the result. noop_1121 has
   the same shape without the recording. */
double shape_1121(const char* a0, double a1, double a2) {
    Begin(1121, 3);
    Text(0, a0);
    Real(1, a1);
    Real(2, a2);
    return 1121.5;
}

const char* shape_1122(const char* a0, double a1, double a2) {
    Begin(1122, 3);
    Text(0, a0);
    Real(1, a1);
    Real(2, a2);
    return TextResult(1122);
}

double shape_2121(const char* a0, double a1, const char* a2) {
    Begin(2121, 3);
    Text(0, a0);
    Real(1, a1);
    Text(2, a2);
    return 2121.5;
}

const char* shape_2122(const char* a0, double a1, const char* a2) {
    Begin(2122, 3);
    Text(0, a0);
    Real(1, a1);
    Text(2, a2);
    return TextResult(2122);
}

/* Strings in front and a real behind: the slot for a2 is reals[2], although it is the only real
   argument. */
double shape_1221(const char* a0, const char* a1, double a2) {
    Begin(1221, 3);
    Text(0, a0);
    Text(1, a1);
    Real(2, a2);
    return 1221.5;
}

const char* shape_1222(const char* a0, const char* a1, double a2) {
    Begin(1222, 3);
    Text(0, a0);
    Text(1, a1);
    Real(2, a2);
    return TextResult(1222);
}

double shape_2221(const char* a0, const char* a1, const char* a2) {
    Begin(2221, 3);
    Text(0, a0);
    Text(1, a1);
    Text(2, a2);
    return 2221.5;
}

const char* shape_2222(const char* a0, const char* a1, const char* a2) {
    Begin(2222, 3);
    Text(0, a0);
    Text(1, a1);
    Text(2, a2);
    return TextResult(2222);
}

/* Four arguments: the ten-thousands digit stands for a3, and sixteen combinations times two
   results make thirty-two functions. This is the longest argument list in which reals and strings
   are mixed. */
double shape_11111(double a0, double a1, double a2, double a3) {
    Begin(11111, 4);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    return 11111.5;
}

const char* shape_11112(double a0, double a1, double a2, double a3) {
    Begin(11112, 4);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    return TextResult(11112);
}

double shape_21111(double a0, double a1, double a2, const char* a3) {
    Begin(21111, 4);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Text(3, a3);
    return 21111.5;
}

const char* shape_21112(double a0, double a1, double a2, const char* a3) {
    Begin(21112, 4);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Text(3, a3);
    return TextResult(21112);
}

/* Only the third argument is a string, so the 2 stands in the thousands digit. Compare
   shape_11211, where the string is the second argument. */
double shape_12111(double a0, double a1, const char* a2, double a3) {
    Begin(12111, 4);
    Real(0, a0);
    Real(1, a1);
    Text(2, a2);
    Real(3, a3);
    return 12111.5;
}

const char* shape_12112(double a0, double a1, const char* a2, double a3) {
    Begin(12112, 4);
    Real(0, a0);
    Real(1, a1);
    Text(2, a2);
    Real(3, a3);
    return TextResult(12112);
}

double shape_22111(double a0, double a1, const char* a2, const char* a3) {
    Begin(22111, 4);
    Real(0, a0);
    Real(1, a1);
    Text(2, a2);
    Text(3, a3);
    return 22111.5;
}

const char* shape_22112(double a0, double a1, const char* a2, const char* a3) {
    Begin(22112, 4);
    Real(0, a0);
    Real(1, a1);
    Text(2, a2);
    Text(3, a3);
    return TextResult(22112);
}

double shape_11211(double a0, const char* a1, double a2, double a3) {
    Begin(11211, 4);
    Real(0, a0);
    Text(1, a1);
    Real(2, a2);
    Real(3, a3);
    return 11211.5;
}

const char* shape_11212(double a0, const char* a1, double a2, double a3) {
    Begin(11212, 4);
    Real(0, a0);
    Text(1, a1);
    Real(2, a2);
    Real(3, a3);
    return TextResult(11212);
}

/* Real and string take turns. From the units: 1 real result, 1 real a0, 2 string a1, 1 real a2, 2
   string a3. */
double shape_21211(double a0, const char* a1, double a2, const char* a3) {
    Begin(21211, 4);
    Real(0, a0);
    Text(1, a1);
    Real(2, a2);
    Text(3, a3);
    return 21211.5;
}

const char* shape_21212(double a0, const char* a1, double a2, const char* a3) {
    Begin(21212, 4);
    Real(0, a0);
    Text(1, a1);
    Real(2, a2);
    Text(3, a3);
    return TextResult(21212);
}

double shape_12211(double a0, const char* a1, const char* a2, double a3) {
    Begin(12211, 4);
    Real(0, a0);
    Text(1, a1);
    Text(2, a2);
    Real(3, a3);
    return 12211.5;
}

const char* shape_12212(double a0, const char* a1, const char* a2, double a3) {
    Begin(12212, 4);
    Real(0, a0);
    Text(1, a1);
    Text(2, a2);
    Real(3, a3);
    return TextResult(12212);
}

/* One real followed by three strings; the lone real still belongs in slot 0 and the texts in slots
   1 to 3. */
double shape_22211(double a0, const char* a1, const char* a2, const char* a3) {
    Begin(22211, 4);
    Real(0, a0);
    Text(1, a1);
    Text(2, a2);
    Text(3, a3);
    return 22211.5;
}

const char* shape_22212(double a0, const char* a1, const char* a2, const char* a3) {
    Begin(22212, 4);
    Real(0, a0);
    Text(1, a1);
    Text(2, a2);
    Text(3, a3);
    return TextResult(22212);
}

double shape_11121(const char* a0, double a1, double a2, double a3) {
    Begin(11121, 4);
    Text(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    return 11121.5;
}

const char* shape_11122(const char* a0, double a1, double a2, double a3) {
    Begin(11122, 4);
    Text(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    return TextResult(11122);
}

double shape_21121(const char* a0, double a1, double a2, const char* a3) {
    Begin(21121, 4);
    Text(0, a0);
    Real(1, a1);
    Real(2, a2);
    Text(3, a3);
    return 21121.5;
}

const char* shape_21122(const char* a0, double a1, double a2, const char* a3) {
    Begin(21122, 4);
    Text(0, a0);
    Real(1, a1);
    Real(2, a2);
    Text(3, a3);
    return TextResult(21122);
}

/* Takes turns like shape_21211 but starts with a string, so reals and texts swap slots: texts 0
   and 2, reals 1 and 3. */
double shape_12121(const char* a0, double a1, const char* a2, double a3) {
    Begin(12121, 4);
    Text(0, a0);
    Real(1, a1);
    Text(2, a2);
    Real(3, a3);
    return 12121.5;
}

const char* shape_12122(const char* a0, double a1, const char* a2, double a3) {
    Begin(12122, 4);
    Text(0, a0);
    Real(1, a1);
    Text(2, a2);
    Real(3, a3);
    return TextResult(12122);
}

double shape_22121(const char* a0, double a1, const char* a2, const char* a3) {
    Begin(22121, 4);
    Text(0, a0);
    Real(1, a1);
    Text(2, a2);
    Text(3, a3);
    return 22121.5;
}

const char* shape_22122(const char* a0, double a1, const char* a2, const char* a3) {
    Begin(22122, 4);
    Text(0, a0);
    Real(1, a1);
    Text(2, a2);
    Text(3, a3);
    return TextResult(22122);
}

/* Two strings, then two reals: the pair of 2s sits next to the result digit because the first
   arguments have the lowest digits. */
double shape_11221(const char* a0, const char* a1, double a2, double a3) {
    Begin(11221, 4);
    Text(0, a0);
    Text(1, a1);
    Real(2, a2);
    Real(3, a3);
    return 11221.5;
}

const char* shape_11222(const char* a0, const char* a1, double a2, double a3) {
    Begin(11222, 4);
    Text(0, a0);
    Text(1, a1);
    Real(2, a2);
    Real(3, a3);
    return TextResult(11222);
}

double shape_21221(const char* a0, const char* a1, double a2, const char* a3) {
    Begin(21221, 4);
    Text(0, a0);
    Text(1, a1);
    Real(2, a2);
    Text(3, a3);
    return 21221.5;
}

const char* shape_21222(const char* a0, const char* a1, double a2, const char* a3) {
    Begin(21222, 4);
    Text(0, a0);
    Text(1, a1);
    Real(2, a2);
    Text(3, a3);
    return TextResult(21222);
}

double shape_12221(const char* a0, const char* a1, const char* a2, double a3) {
    Begin(12221, 4);
    Text(0, a0);
    Text(1, a1);
    Text(2, a2);
    Real(3, a3);
    return 12221.5;
}

const char* shape_12222(const char* a0, const char* a1, const char* a2, double a3) {
    Begin(12222, 4);
    Text(0, a0);
    Text(1, a1);
    Text(2, a2);
    Real(3, a3);
    return TextResult(12222);
}

/* All four arguments are pointers while the result is a double, so arguments and result are of
   different kinds throughout. */
double shape_22221(const char* a0, const char* a1, const char* a2, const char* a3) {
    Begin(22221, 4);
    Text(0, a0);
    Text(1, a1);
    Text(2, a2);
    Text(3, a3);
    return 22221.5;
}

/* The highest shape code, with strings alone on both sides. noop_22222 has the same signature for
   the benchmark. */
const char* shape_22222(const char* a0, const char* a1, const char* a2, const char* a3) {
    Begin(22222, 4);
    Text(0, a0);
    Text(1, a1);
    Text(2, a2);
    Text(3, a3);
    return TextResult(22222);
}

/* From here the code is the number of doubles, not a row of digits. Each argument is weighted by
   its position, so a swap changes the sum: 1, 2, 3, 4, 5 gives 55, and with the first two
   exchanged it gives 54. */
double doubles_5(double a0, double a1, double a2, double a3, double a4) {
    Begin(5, 5);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5;
}

/* Records the same code and count as doubles_5; only the result, "s5" instead of a sum, tells the
   two apart. */
const char* doubles_text_5(double a0, double a1, double a2, double a3, double a4) {
    Begin(5, 5);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    return TextResult(5);
}

double doubles_6(double a0, double a1, double a2, double a3, double a4, double a5) {
    Begin(6, 6);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6;
}

const char* doubles_text_6(double a0, double a1, double a2, double a3, double a4, double a5) {
    Begin(6, 6);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    return TextResult(6);
}

/* The weights follow the same pattern at each length: the arguments 1 to 7 give the sum of their
   squares, 140. */
double doubles_7(double a0, double a1, double a2, double a3, double a4, double a5, double a6) {
    Begin(7, 7);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7;
}

const char* doubles_text_7(double a0, double a1, double a2, double a3, double a4, double a5, double a6) {
    Begin(7, 7);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    return TextResult(7);
}

/* Eight doubles still fit the floating-point argument registers of x86-64 System V and of 64-bit
   ARM. The arguments 1 to 8 give 204. */
double doubles_8(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) {
    Begin(8, 8);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8;
}

const char* doubles_text_8(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) {
    Begin(8, 8);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    return TextResult(8);
}

/* On those same platforms the ninth double no longer fits a register and is passed on the stack.
   With 1 to 9 the sum is 285; losing a8 would leave 204. */
double doubles_9(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) {
    Begin(9, 9);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9;
}

const char* doubles_text_9(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) {
    Begin(9, 9);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    return TextResult(9);
}

double doubles_10(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9) {
    Begin(10, 10);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9 + a9 * 10;
}

const char* doubles_text_10(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9) {
    Begin(10, 10);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    return TextResult(10);
}

/* Code 11 is also that of shape_11, so the code alone does not identify the function: argCount is
   11 here and 1 there. */
double doubles_11(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10) {
    Begin(11, 11);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9 + a9 * 10 + a10 * 11;
}

const char* doubles_text_11(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10) {
    Begin(11, 11);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    return TextResult(11);
}

double doubles_12(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11) {
    Begin(12, 12);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9 + a9 * 10 + a10 * 11 + a11 * 12;
}

/* Returns "s12" with code 12, just as shape_12 does. Again argCount, 12 against 1, is what
   separates them. */
const char* doubles_text_12(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11) {
    Begin(12, 12);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    return TextResult(12);
}

double doubles_13(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12) {
    Begin(13, 13);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    Real(12, a12);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9 + a9 * 10 + a10 * 11 + a11 * 12 + a12 * 13;
}

const char* doubles_text_13(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12) {
    Begin(13, 13);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    Real(12, a12);
    return TextResult(13);
}

/* The arguments 1 to 14 give 1015. Small whole numbers like these are exact in a double, so the
   sum can be compared for equality. */
double doubles_14(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13) {
    Begin(14, 14);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    Real(12, a12);
    Real(13, a13);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9 + a9 * 10 + a10 * 11 + a11 * 12 + a12 * 13 + a13 * 14;
}

const char* doubles_text_14(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13) {
    Begin(14, 14);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    Real(12, a12);
    Real(13, a13);
    return TextResult(14);
}

double doubles_15(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14) {
    Begin(15, 15);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    Real(12, a12);
    Real(13, a13);
    Real(14, a14);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9 + a9 * 10 + a10 * 11 + a11 * 12 + a12 * 13 + a13 * 14 + a14 * 15;
}

const char* doubles_text_15(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14) {
    Begin(15, 15);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    Real(12, a12);
    Real(13, a13);
    Real(14, a14);
    return TextResult(15);
}

/* The longest list, filling reals to its last slot; a longer one would need larger arrays in
   ZvtRecord first. The arguments 1 to 16 give 1496. */
double doubles_16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15) {
    Begin(16, 16);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    Real(12, a12);
    Real(13, a13);
    Real(14, a14);
    Real(15, a15);
    return a0 * 1 + a1 * 2 + a2 * 3 + a3 * 4 + a4 * 5 + a5 * 6 + a6 * 7 + a7 * 8 + a8 * 9 + a9 * 10 + a10 * 11 + a11 * 12 + a12 * 13 + a13 * 14 + a14 * 15 + a15 * 16;
}

const char* doubles_text_16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15) {
    Begin(16, 16);
    Real(0, a0);
    Real(1, a1);
    Real(2, a2);
    Real(3, a3);
    Real(4, a4);
    Real(5, a5);
    Real(6, a6);
    Real(7, a7);
    Real(8, a8);
    Real(9, a9);
    Real(10, a10);
    Real(11, a11);
    Real(12, a12);
    Real(13, a13);
    Real(14, a14);
    Real(15, a15);
    return TextResult(16);
}

/* Leaves the same record as shape_2 but returns a null pointer instead of "s2", so the caller has
   to cope with a string result that is not there. */
const char* null_string(void) {
    Begin(2, 0);
    return NULL;
}

/* The runner's entry points, in the order they are handed over. */
typedef void (*PostAsyncEventFn)(int map, int eventNumber);
/* Takes count entries, each made of three values: a key, a double and a string. The compiler
   checks none of the values behind the count. */
typedef int (*CreateDsMapFn)(int count, ...);
typedef int (*DsMapAddDoubleFn)(int map, const char* key, double value);
typedef int (*DsMapAddStringFn)(int map, const char* key, const char* value);

/* Runs on the thread made by zvt_start_thread. The map is created and filled before it is posted,
   and not touched after that. */
static void* PostFromThread(void* unused) {
    (void)unused;
    /* The slots hold data pointers, so each is cast back to its function type before the call;
       POSIX systems allow this, as dlsym depends on it. */
    CreateDsMapFn create = (CreateDsMapFn)g_record.entryPoints[1];
    /* Two entries, so six values follow the count. Variable arguments are not converted to the
       expected type: the numbers must be written as doubles (1.0, not 1), and NULL needs its cast
       because it may be a plain integer constant. */
    int map = create(2, "event_type", 0.0, "zvt_thread", "first", 1.0, (const char*)NULL);
    ((DsMapAddDoubleFn)g_record.entryPoints[2])(map, "answer", 42.0);
    ((DsMapAddStringFn)g_record.entryPoints[3])(map, "greeting", "from the library's thread");
    ((PostAsyncEventFn)g_record.entryPoints[0])(map, 75);
    return NULL;
}

static pthread_t g_thread;
/* Stays 1 after the thread has ended, until zvt_join_thread clears it; g_thread holds a valid
   handle only while this is set. It is separate from g_record, so a reset does not lose a thread
   that still has to be joined. */
static int g_threadStarted;

/* Stores all four pointers for PostFromThread and replaces earlier ones. It bypasses Begin, so the
   code and arguments of the last recorded call stay as they were. */
double Ext_RegisterCallbacks(void* post, void* create, void* addDouble, void* addString) {
    g_record.registerCalls++;
    g_record.entryPoints[0] = post;
    g_record.entryPoints[1] = create;
    g_record.entryPoints[2] = addDouble;
    g_record.entryPoints[3] = addString;
    return 1.0;
}

/* How many times Ext_RegisterCallbacks ran since the library was loaded:
 * a game sees through it whether a freed library was really closed. */
double zvt_register_calls(void) { return (double)g_record.registerCalls; }

/* Starts the thread that posts one map through the entry points. */
double zvt_start_thread(void) {
    /* Recorded before the check below, so a refused start counts as a call too. */
    Begin(1, 0);
    /* A second start before the join would overwrite the handle of the first thread. Testing the
       first entry point is enough to tell whether registration took place, as the four are set
       together. */
    if (g_threadStarted || !g_record.entryPoints[0]) return 0.0;
    /* pthread_create answers 0 on success, so the comparison turns that into 1. After a failure
       the flag stays 0 and a new attempt is possible. */
    g_threadStarted = pthread_create(&g_thread, NULL, PostFromThread, NULL) == 0;
    return g_threadStarted ? 1.0 : 0.0;
}
/* Waits for the thread (tests that post from it in-process). */
void zvt_join_thread(void) {
    /* Without a started thread there is no valid handle to join, so the call then does nothing and
       may be repeated. */
    if (g_threadStarted) pthread_join(g_thread, NULL);
    g_threadStarted = 0;
}

/* Symbol names are case-sensitive, so this is a function of its own beside Ext_RegisterCallbacks.
   It drops the pointers and only counts: the entry points stay unset if nothing else registers
   them. */
double registercallbacks(void* post, void* create, void* addDouble, void* addString) {
    (void)post, (void)create, (void)addDouble, (void)addString;
    g_record.lowerRegisterCalls++;
    printf("lower registercallbacks called\n");
    /* Output to a pipe or file is held in a buffer, so the line is flushed at once to keep its
       place among the output of the host process. */
    fflush(stdout);
    return 1.0;
}

double zvt_init(void) {
    /* Counted apart from calls, so a test can check the initialisation without disturbing the
       record of the last shape. */
    g_record.initCalls++;
    printf("zvt library init\n");
    fflush(stdout);
    return 0.0;
}

double zvt_final(void) {
    g_record.finalCalls++;
    /* The counter disappears with the library when it is unloaded, while the printed line remains
       as evidence that the function ran. */
    printf("zvt library final\n");
    fflush(stdout);
    return 0.0;
}

/* Prints that it ran: a run with external calls off must never show it. */
double zvt_add(double a, double b) {
    /* Files the call under the code of shape_111 but stores no arguments, so the slots in reals
       keep what an earlier call left there. */
    Begin(111, 2);
    printf("zvt_add ran\n");
    fflush(stdout);
    return a + b;
}

/* No-ops of four call shapes for the call benchmark. */
double noop_1(void) { return 1.0; }
/* Records nothing, so the benchmark times little beyond the call itself, yet each argument is
   used. The string must not be null, as its first character is read: ("A", 1, 2) gives 65 + 1 + 2
   = 68, and an empty string adds 0. */
double noop_1121(const char* a, double b, double c) { return a[0] + b + c; }
/* Returns the first string that is not empty, or d if a, b and c are all empty: ("", "x", "y",
   "z") gives "x". The result is the caller's own pointer, not g_result, so it lives as long as
   that argument does. */
const char* noop_22222(const char* a, const char* b, const char* c, const char* d) {
    return a[0] ? a : b[0] ? b : c[0] ? c : d;
}
double noop_16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
               double a9, double a10, double a11, double a12, double a13, double a14, double a15) {
    /* A plain sum without the position weights of doubles_16, so it does not show whether two
       arguments were exchanged. */
    return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15;
}
