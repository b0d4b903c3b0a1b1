// Records shared by layout between the QX768 driver and the host that loads it.
//
// This is the one header a host compiles against. On the 32-bit target every
// field below is one 32-bit word (a QString or QByteArray is a single pointer
// to Qt's implicitly shared data), in exactly the order given, with nothing
// between fields. Integers are 32-bit signed.
//
// Addresses: inside the driver every element address is zero-based. The host
// names addresses as one-based decimal texts (addressText, and the address
// arguments of GetRegisterData and SetRegisterData); PLCAddressChangeIntef
// converts one into the other (text "1" is element 0).
#ifndef OSTREL_QX768_RECORDS_H
#define OSTREL_QX768_RECORDS_H

#include <QByteArray>
#include <QList>
#include <QString>

#if defined(_WIN32)
#  if defined(OSTREL_QX768_BUILDING)
#    define OSTREL_API __declspec(dllexport)
#  else
#    define OSTREL_API __declspec(dllimport)
#  endif
#  define OSTREL_CDECL __cdecl
#else
#  define OSTREL_API __attribute__((visibility("default")))
#  if defined(__i386__)
#    define OSTREL_CDECL __attribute__((cdecl))
#  else
#    define OSTREL_CDECL
#  endif
#endif

// The host's communication settings. The host owns the record; the driver
// keeps the pointer given to SetComInfo and reads and writes fields of it on
// every exchange. The record may be longer: nothing after notifyId is touched.
struct ComInfo {
    int hostReserved1;
    int hostReserved2;
    int hostReserved3;
    int hostReserved4;
    int maxBlockLength;  // most words (word areas) or bytes of 8 bits (bit areas) in one block
    int hostReserved5;
    int stationNo;       // station used while multiStation is 0
    int retryLimit;      // failed replies in a row allowed before a request is given up
    int retryCount;      // failed replies of the request in progress (driver)
    int multiStation;    // non-zero: each variable carries its own station
    int attachClear1;    // cleared by SetComInfo
    int frameCount;      // frames of the request in progress (driver)
    int frameIndex;      // frames of it answered successfully (driver)
    int attachClear2;    // cleared by SetComInfo
    int altFraming;      // non-zero: record framing instead of Modbus RTU
    int localTag;        // tag that marks the driver's own (local) requests
    int writeMode;       // 2: SetRegisterData queues writes to the PLC; else image only
    int scanDone;        // cycle-complete flag (driver)
    int notifyId;        // first argument of the once-read callback
};

// One request: the host's VarRequest and the driver's queued copy share this
// layout field for field.
struct QueuedRequest {
    int sourceKind;      // host's kind of requester; 0..11 offsets the result code
    int sourceId;        // host's identifier of the requester
    int operation;       // 0 read, 1 write
    int framing;         // altFraming when the driver made the request
    int tag;             // localTag when the driver made the request
    int resultCode;      // 0 in a queued request
    QString hostText;    // the host's own text, carried through
    QString addressText; // one-based address text
    int areaType;        // area code 0..9
    int startAddress;    // zero-based first element (bit or word number)
    int station;         // Modbus station; 0 addresses all stations
    int length;          // units: words; bits for bit writes; bytes for bit read blocks
    int aux1;
    int aux2;
    QByteArray data;     // write data: one byte per bit, or two bytes per word low byte first
};
typedef QueuedRequest VarRequest;

// Values of ComResult::queueKind: the queue the request in progress came
// from, or none before the first choice.
enum QueueKind : int { QueueKindCyclic = 0, QueueKindWrite = 1, QueueKindOnceRead = 2, QueueKindNone = 100 };

// Values of ComResult::resultCode after DataCom. Only ResultLocalGood and
// ResultForeignGood are successes. A give-up code is its family's base plus
// the request's sourceKind when that lies in 0..11 (else plus 0); a request
// is local when its tag equals localTag at reply time, foreign otherwise.
enum ResultCode : int {
    ResultRetry = 0,               // the reply failed; the same frame goes out again
    ResultLocalGood = 1,           // also when no frame was outstanding
    ResultLocalBadReply = 11,      // given up: the reply failed validation
    ResultLocalNoReply = 41,       // given up: nothing came although a reply was expected
    ResultLocalWrongLength = 71,   // given up: the reply had the wrong length
    ResultForeignGood = 100,
    ResultForeignBadReply = 111,
    ResultForeignNoReply = 141,
    ResultForeignWrongLength = 171,
};
constexpr int kResultSourceKinds = 12; // sourceKind 0..11 offsets a give-up code

// Status argument of the once-read callback.
enum OnceReadStatus : int {
    OnceReadCompleted = 1, // done, and no other once-read of the same requester is queued
    OnceReadFailed = 2,    // ended in a communication failure
};

// The record that DataCom returns: the fifteen request fields of the request
// finished last (data always empty), then the queue it came from.
struct ComResult {
    int sourceKind;
    int sourceId;
    int operation;
    int framing;
    int tag;
    int resultCode;      // outcome of the last DataCom call
    QString hostText;
    QString addressText;
    int areaType;
    int startAddress;
    int station;
    int length;
    int aux1;
    int aux2;
    QByteArray data;
    int queueKind;       // 0 cyclic read, 1 write, 2 once-read; 100 before the first choice
};

// One built frame, as ComCommunication hands it to the host.
struct PendingFrame {
    QByteArray bytes;    // the complete frame, checksum included
    int sendLength;      // bytes to send
    int replyLength;     // bytes the reply must have; 0 when none is expected
    int dataOffset;      // position of the first data byte in the reply
    int dataLength;      // number of data bytes in the reply
    QueuedRequest request;
    int reserved[3];
};

// One variable as the host describes it to ReCreatReadVarList.
struct ReadVarInfo {
    unsigned char hostByte0;
    unsigned char areaType;  // area code; above 9 is invalid
    unsigned char station;   // used only while multiStation is non-zero
    unsigned char hostByte3;
    int hostWord;
    QString addressText;     // one-based address text
    QString hostText;
    int count;               // bits for a bit area, words for a word area
};

extern "C" {
typedef void(OSTREL_CDECL *OnceReadDoneCallback)(int notifyId, int sourceKind, int sourceId, int status);
typedef void(OSTREL_CDECL *CommErrorCallback)(QList<QueuedRequest> *failed, int sourceKind, int flag);
}

// The exported functions. A host that loads the library at run time resolves
// them by these names; the *Fn types are their pointer types.
extern "C" {
OSTREL_API void OSTREL_CDECL SetComInfo(ComInfo *info);
OSTREL_API void OSTREL_CDECL RegistCallBackFuncIntf(OnceReadDoneCallback onceReadDone, CommErrorCallback commError);
OSTREL_API void OSTREL_CDECL FlashLocalRegister(int first, int second, int third);
OSTREL_API int OSTREL_CDECL QueryFinishFlag();
OSTREL_API int OSTREL_CDECL PLCAddressChangeIntef(int areaType, const QString *text);
OSTREL_API int OSTREL_CDECL AddListReadVar(const VarRequest *req);
OSTREL_API int OSTREL_CDECL ReCreatReadVarList(const QList<ReadVarInfo> *vars);
OSTREL_API int OSTREL_CDECL AddListWriteVar(const VarRequest *req, int mode);
OSTREL_API int OSTREL_CDECL AddListOnceReadVar(VarRequest *req, int mode);
OSTREL_API PendingFrame *OSTREL_CDECL ComCommunication();
OSTREL_API ComResult *OSTREL_CDECL DataCom(const QByteArray *reply, int received);
OSTREL_API int OSTREL_CDECL GetRegisterData(int ignored, int areaType, const QString *addressText, int station,
                                            QByteArray *values, int count);
OSTREL_API int OSTREL_CDECL SetRegisterData(const QString *hostText, int areaType, const QString *addressText,
                                            int station, const QByteArray *values, int count, int sourceKind,
                                            int sourceId);

typedef void(OSTREL_CDECL *SetComInfoFn)(ComInfo *);
typedef void(OSTREL_CDECL *RegistCallBackFuncIntfFn)(OnceReadDoneCallback, CommErrorCallback);
typedef void(OSTREL_CDECL *FlashLocalRegisterFn)(int, int, int);
typedef int(OSTREL_CDECL *QueryFinishFlagFn)();
typedef int(OSTREL_CDECL *PLCAddressChangeIntefFn)(int, const QString *);
typedef int(OSTREL_CDECL *AddListReadVarFn)(const VarRequest *);
typedef int(OSTREL_CDECL *ReCreatReadVarListFn)(const QList<ReadVarInfo> *);
typedef int(OSTREL_CDECL *AddListWriteVarFn)(const VarRequest *, int);
typedef int(OSTREL_CDECL *AddListOnceReadVarFn)(VarRequest *, int);
typedef PendingFrame *(OSTREL_CDECL *ComCommunicationFn)();
typedef ComResult *(OSTREL_CDECL *DataComFn)(const QByteArray *, int);
typedef int(OSTREL_CDECL *GetRegisterDataFn)(int, int, const QString *, int, QByteArray *, int);
typedef int(OSTREL_CDECL *SetRegisterDataFn)(const QString *, int, const QString *, int, const QByteArray *, int,
                                             int, int);
}

// Every export by name, for a host that loads the library at run time.
#define OSTREL_QX768_EXPORTS(X)                                                                               \
    X(SetComInfo)                                                                                            \
    X(RegistCallBackFuncIntf)                                                                                \
    X(FlashLocalRegister)                                                                                    \
    X(QueryFinishFlag)                                                                                       \
    X(PLCAddressChangeIntef)                                                                                 \
    X(AddListReadVar)                                                                                        \
    X(ReCreatReadVarList)                                                                                    \
    X(AddListWriteVar)                                                                                       \
    X(AddListOnceReadVar)                                                                                    \
    X(ComCommunication)                                                                                      \
    X(DataCom)                                                                                               \
    X(GetRegisterData)                                                                                       \
    X(SetRegisterData)

// The exports as function pointers, filled by resolveOstrelQx768Api.
struct OstrelQx768Api {
#define OSTREL_QX768_POINTER(name) name##Fn name = nullptr;
    OSTREL_QX768_EXPORTS(OSTREL_QX768_POINTER)
#undef OSTREL_QX768_POINTER
};

// Resolves every export through `resolve(name)` (GetProcAddress, dlsym,
// QLibrary::resolve). Returns the name of the first export that is missing,
// or null when all are there.
template <typename Resolve> inline const char *resolveOstrelQx768Api(OstrelQx768Api &api, Resolve resolve)
{
#define OSTREL_QX768_RESOLVE(name)                                                                           \
    api.name = reinterpret_cast<name##Fn>(resolve(#name));                                                   \
    if (api.name == nullptr)                                                                                 \
        return #name;
    OSTREL_QX768_EXPORTS(OSTREL_QX768_RESOLVE)
#undef OSTREL_QX768_RESOLVE
    return nullptr;
}

#endif
