# Lists a PE image's resources as python3-pefile reads them: "TYPE/NAME/LANGUAGE OFFSET SIZE" per line, the
# type by its Windows name without "RT_", the offset in the file.
import sys

import pefile

pe = pefile.PE(sys.argv[1])


def walk(directory, path):
    for entry in directory.entries:
        if entry.name is not None:
            name = str(entry.name)
        elif not path:
            name = pefile.RESOURCE_TYPE.get(entry.id, str(entry.id)).removeprefix("RT_")
        else:
            name = str(entry.id)
        if hasattr(entry, "directory"):
            walk(entry.directory, path + [name])
        else:
            data = entry.data.struct
            print("/".join(path + [name]), pe.get_offset_from_rva(data.OffsetToData), data.Size)


walk(pe.DIRECTORY_ENTRY_RESOURCE, [])
