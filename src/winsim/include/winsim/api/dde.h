// winsim: the client side of the DDE management library (DDEML).
// One family of the Win32 subset that winsim/win32_api.h gathers, written
// from the platform's public documentation. The only server there is to
// talk to is the machine's simulated Program Manager (service and topic
// "PROGMAN", docs/machine-image.md): its replies come from files of the
// image, and every transaction is one "DDE" line of events.log.
#ifndef WINSIM_API_DDE_H
#define WINSIM_API_DDE_H

#include "winsim/api/types.h"

struct HCONV__;
typedef HCONV__* HCONV;
struct HSZ__;
typedef HSZ__* HSZ;
struct HDDEDATA__;
typedef HDDEDATA__* HDDEDATA;

typedef HDDEDATA(CALLBACK* PFNCALLBACK)(UINT wType, UINT wFmt, HCONV hConv, HSZ hsz1, HSZ hsz2, HDDEDATA hData,
                                        ULONG_PTR dwData1, ULONG_PTR dwData2);

// The conversation context; winsim reads none of it (a null pointer is the
// default context, as the tool passes).
typedef struct tagCONVCONTEXT {
  UINT cb;
  UINT wFlags;
  UINT wCountryID;
  int iCodePage;
  DWORD dwLangID;
  DWORD dwSecurity;
  BYTE qos[12];  // SECURITY_QUALITY_OF_SERVICE, unused here
} CONVCONTEXT, *PCONVCONTEXT;

// Instance flags.
#define APPCMD_CLIENTONLY 0x00000010L
#define CBF_FAIL_SELFCONNECTIONS 0x00001000
#define CBF_SKIP_CONNECT_CONFIRMS 0x00040000
#define CBF_SKIP_REGISTRATIONS 0x00080000
#define CBF_SKIP_UNREGISTRATIONS 0x00100000
#define CBF_SKIP_DISCONNECTS 0x00200000
#define CBF_SKIP_ALLNOTIFICATIONS 0x003C0000

// Code pages of string handles.
#define CP_WINANSI 1004
#define CP_WINUNICODE 1200

// Clipboard format of text replies.
#define CF_TEXT 1

// Transaction types and classes.
#define XCLASS_BOOL 0x1000
#define XCLASS_DATA 0x2000
#define XCLASS_FLAGS 0x4000
#define XCLASS_NOTIFICATION 0x8000
#define XTYPF_NOBLOCK 0x0002
#define XTYP_ADVDATA (0x0010 | XCLASS_FLAGS)
#define XTYP_EXECUTE (0x0050 | XCLASS_FLAGS)
#define XTYP_POKE (0x0090 | XCLASS_FLAGS)
#define XTYP_REQUEST (0x00B0 | XCLASS_DATA)
#define TIMEOUT_ASYNC 0xFFFFFFFF

// Callback results of the flags class.
#define DDE_FACK 0x8000
#define DDE_FBUSY 0x4000
#define DDE_FNOTPROCESSED 0x0000

// DdeGetLastError.
#define DMLERR_NO_ERROR 0
#define DMLERR_ADVACKTIMEOUT 0x4000
#define DMLERR_BUSY 0x4001
#define DMLERR_DATAACKTIMEOUT 0x4002
#define DMLERR_DLL_NOT_INITIALIZED 0x4003
#define DMLERR_DLL_USAGE 0x4004
#define DMLERR_EXECACKTIMEOUT 0x4005
#define DMLERR_INVALIDPARAMETER 0x4006
#define DMLERR_LOW_MEMORY 0x4007
#define DMLERR_MEMORY_ERROR 0x4008
#define DMLERR_NOTPROCESSED 0x4009
#define DMLERR_NO_CONV_ESTABLISHED 0x400A
#define DMLERR_POKEACKTIMEOUT 0x400B
#define DMLERR_POSTMSG_FAILED 0x400C
#define DMLERR_REENTRANCY 0x400D
#define DMLERR_SERVER_DIED 0x400E
#define DMLERR_SYS_ERROR 0x400F
#define DMLERR_UNADVACKTIMEOUT 0x4010
#define DMLERR_UNFOUND_QUEUE_ID 0x4011

// Registers a DDEML instance. *pidInst must be 0 for a new instance; a
// callback is required, and only client instances (APPCMD_CLIENTONLY) are
// made. Gives DMLERR_NO_ERROR and the identifier in *pidInst, or
// DMLERR_INVALIDPARAMETER (null callback or identifier pointer, a nonzero
// *pidInst, a server instance) or DMLERR_DLL_USAGE.
UINT WINAPI DdeInitializeA(LPDWORD pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes);
// Null for an unknown instance (no error can be had for it then), or for a
// null text, a text over 255 characters or a code page other than
// CP_WINANSI, CP_WINUNICODE or 0 (DMLERR_INVALIDPARAMETER).
HSZ WINAPI DdeCreateStringHandleA(DWORD idInst, LPCSTR psz, int iCodePage);
BOOL WINAPI DdeFreeStringHandle(DWORD idInst, HSZ hsz);
// Connects to the service and topic. Only "PROGMAN"/"PROGMAN" of a machine
// whose Program Manager runs answers; everything else fails with
// DMLERR_NO_CONV_ESTABLISHED, as no server answering the initiation does.
HCONV WINAPI DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, PCONVCONTEXT pCC);
BOOL WINAPI DdeDisconnect(HCONV hConv);
// Synchronous XTYP_REQUEST and XTYP_EXECUTE only (an asynchronous time-out
// or another type gives DMLERR_INVALIDPARAMETER). A request gives a data
// handle of the reply's bytes exactly as the image holds them (no NUL is
// added), or null with DMLERR_NOTPROCESSED for an item without a reply and
// DMLERR_DATAACKTIMEOUT for one Program Manager never answers. An execute
// gives a nonzero result when accepted, or null with DMLERR_NOTPROCESSED.
// *pdwResult (when given) receives DDE_FACK or 0.
HDDEDATA WINAPI DdeClientTransaction(LPBYTE pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt, UINT wType,
                                     DWORD dwTimeout, LPDWORD pdwResult);
// The data and its size in bytes; accessing it again before
// DdeUnaccessData is allowed and gives the same pointer.
LPBYTE WINAPI DdeAccessData(HDDEDATA hData, LPDWORD pcbDataSize);
BOOL WINAPI DdeUnaccessData(HDDEDATA hData);
BOOL WINAPI DdeFreeDataHandle(HDDEDATA hData);
UINT WINAPI DdeGetLastError(DWORD idInst);
// Ends the instance: its conversations end and its string and data handles
// are given back, as the platform does.
BOOL WINAPI DdeUninitialize(DWORD idInst);

#endif  // WINSIM_API_DDE_H
