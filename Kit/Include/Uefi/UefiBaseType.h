// Base types of UEFI on IA32 and X64, shared by the images and by the hosted
// platform. Sizes and alignment follow the UEFI calling convention of each,
// not the Linux ABI: a 64-bit member is 8-byte aligned in every structure,
// and on X64 every EFIAPI function uses the Microsoft x64 convention.
#ifndef KIT_UEFI_UEFI_BASE_TYPE_H_
#define KIT_UEFI_UEFI_BASE_TYPE_H_

#include <stdarg.h>
#include <stddef.h>

#if defined(__i386__)
#define MDE_CPU_IA32
#define EFIAPI __attribute__((cdecl))
// A layout fact that differs between the widths: its IA32 value, then its X64 value.
#define EFI_BY_WIDTH(Ia32, X64) (Ia32)
#elif defined(__x86_64__)
#define MDE_CPU_X64
#define EFIAPI __attribute__((ms_abi))
#define EFI_BY_WIDTH(Ia32, X64) (X64)
#else
#error "The kit targets IA32 and X64: build with --target=i686-* or x86_64-*, -m32 or -m64"
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

typedef void VOID;
typedef unsigned char BOOLEAN;
typedef signed char INT8;
typedef unsigned char UINT8;
typedef short INT16;
typedef unsigned short UINT16;
typedef int INT32;
typedef unsigned int UINT32;
#if defined(MDE_CPU_IA32)
typedef long long INT64 __attribute__((aligned(8)));
typedef unsigned long long UINT64 __attribute__((aligned(8)));
typedef INT32 INTN;
typedef UINT32 UINTN;
#else
typedef long long INT64;
typedef unsigned long long UINT64;
typedef INT64 INTN;
typedef UINT64 UINTN;
#endif
typedef char CHAR8;
typedef char16_t CHAR16;

// Variadic EFIAPI functions take their arguments the EFIAPI way on X64 too,
// even where the host's own convention is System V.
#if defined(MDE_CPU_IA32)
typedef __builtin_va_list VA_LIST;
#define VA_START(Marker, Parameter) __builtin_va_start(Marker, Parameter)
#define VA_END(Marker) __builtin_va_end(Marker)
#else
typedef __builtin_ms_va_list VA_LIST;
#define VA_START(Marker, Parameter) __builtin_ms_va_start(Marker, Parameter)
#define VA_END(Marker) __builtin_ms_va_end(Marker)
#endif
#define VA_ARG(Marker, Type) __builtin_va_arg(Marker, Type)

#define STATIC static
#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

// A link of a doubly linked list whose head is a LIST_ENTRY of its own; an
// empty list's head links to itself.
typedef struct _LIST_ENTRY {
  struct _LIST_ENTRY *ForwardLink;
  struct _LIST_ENTRY *BackLink;
} LIST_ENTRY;

// The error bit of a status: the top bit of a UINTN.
#define MAX_BIT (((UINTN)1) << (sizeof(UINTN) * 8 - 1))
#define ENCODE_ERROR(Code) ((EFI_STATUS)(MAX_BIT | (Code)))
#define ENCODE_WARNING(Code) ((EFI_STATUS)(Code))
#define EFI_ERROR(Status) (((INTN)(EFI_STATUS)(Status)) < 0)

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_LOAD_ERROR ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER ENCODE_ERROR(2)
#define EFI_UNSUPPORTED ENCODE_ERROR(3)
#define EFI_BAD_BUFFER_SIZE ENCODE_ERROR(4)
#define EFI_BUFFER_TOO_SMALL ENCODE_ERROR(5)
#define EFI_NOT_READY ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR ENCODE_ERROR(7)
#define EFI_WRITE_PROTECTED ENCODE_ERROR(8)
#define EFI_OUT_OF_RESOURCES ENCODE_ERROR(9)
#define EFI_VOLUME_CORRUPTED ENCODE_ERROR(10)
#define EFI_VOLUME_FULL ENCODE_ERROR(11)
#define EFI_NO_MEDIA ENCODE_ERROR(12)
#define EFI_MEDIA_CHANGED ENCODE_ERROR(13)
#define EFI_NOT_FOUND ENCODE_ERROR(14)
#define EFI_ACCESS_DENIED ENCODE_ERROR(15)
#define EFI_NO_RESPONSE ENCODE_ERROR(16)
#define EFI_NO_MAPPING ENCODE_ERROR(17)
#define EFI_TIMEOUT ENCODE_ERROR(18)
#define EFI_NOT_STARTED ENCODE_ERROR(19)
#define EFI_ALREADY_STARTED ENCODE_ERROR(20)
#define EFI_ABORTED ENCODE_ERROR(21)
#define EFI_ICMP_ERROR ENCODE_ERROR(22)
#define EFI_TFTP_ERROR ENCODE_ERROR(23)
#define EFI_PROTOCOL_ERROR ENCODE_ERROR(24)
#define EFI_INCOMPATIBLE_VERSION ENCODE_ERROR(25)
#define EFI_SECURITY_VIOLATION ENCODE_ERROR(26)
#define EFI_CRC_ERROR ENCODE_ERROR(27)
#define EFI_END_OF_MEDIA ENCODE_ERROR(28)
#define EFI_END_OF_FILE ENCODE_ERROR(31)
#define EFI_INVALID_LANGUAGE ENCODE_ERROR(32)
#define EFI_COMPROMISED_DATA ENCODE_ERROR(33)
#define EFI_IP_ADDRESS_CONFLICT ENCODE_ERROR(34)
#define EFI_HTTP_ERROR ENCODE_ERROR(35)

#define EFI_WARN_UNKNOWN_GLYPH ENCODE_WARNING(1)
#define EFI_WARN_DELETE_FAILURE ENCODE_WARNING(2)
#define EFI_WARN_WRITE_FAILURE ENCODE_WARNING(3)
#define EFI_WARN_BUFFER_TOO_SMALL ENCODE_WARNING(4)
#define EFI_WARN_STALE_DATA ENCODE_WARNING(5)
#define EFI_WARN_FILE_SYSTEM ENCODE_WARNING(6)
#define EFI_WARN_RESET_REQUIRED ENCODE_WARNING(7)

static_assert(sizeof(BOOLEAN) == 1, "BOOLEAN is one byte");
static_assert(sizeof(CHAR16) == 2, "CHAR16 is one UCS-2 code unit");
static_assert(sizeof(UINTN) == EFI_BY_WIDTH(4, 8) && sizeof(VOID *) == sizeof(UINTN),
              "UINTN and pointers are of the target's width");
static_assert(sizeof(EFI_STATUS) == sizeof(UINTN) && MAX_BIT == EFI_BY_WIDTH(0x80000000U, 0x8000000000000000ULL),
              "a status is a UINTN with the error in its top bit");
static_assert(alignof(UINT64) == 8, "UEFI aligns 64-bit members naturally");
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID layout");

#endif
