#include <gtest/gtest.h>

#include "Platform/VolumeAddress.h"

namespace
{

using Platform::HostOfVolume;

TEST(VolumeHost, IsFoundInEachFormOfSource)
{
    EXPECT_EQ("nas", HostOfVolume("cifs", "//nas/share"));
    EXPECT_EQ("nas", HostOfVolume("cifs", "//nas"));
    EXPECT_EQ("10.0.0.1", HostOfVolume("nfs", "10.0.0.1:/export/a"));
    EXPECT_EQ("fe80::1", HostOfVolume("nfs4", "[fe80::1]:/export"));
    EXPECT_EQ("fe80::1", HostOfVolume("smb3", "//[fe80::1]/share"));
    EXPECT_EQ("host", HostOfVolume("fuse.sshfs", "user@host:/path"));
    EXPECT_EQ("host", HostOfVolume("fuse.sshfs", "host:relative"));
    EXPECT_EQ("example.org", HostOfVolume("davfs", "https://user@example.org:8080/dav"));
    EXPECT_EQ("mon1", HostOfVolume("ceph", "mon1:6789,mon2:6789:/"));
    EXPECT_EQ("10.0.0.1", HostOfVolume("lustre", "10.0.0.1@tcp:/work"));
}

TEST(VolumeHost, IsEmptyForWhatIsLocal)
{
    EXPECT_EQ("", HostOfVolume("ext4", "/dev/sda1"));
    EXPECT_EQ("", HostOfVolume("ext4", "/dev/disk/by-path/pci-0000:00:1f.2-ata-1:/odd"));
    EXPECT_EQ("", HostOfVolume("tmpfs", "tmpfs"));
    EXPECT_EQ("", HostOfVolume("zfs", "pool/data"));
    EXPECT_EQ("", HostOfVolume("fuse.sshfs", ""));
    EXPECT_EQ("", HostOfVolume("", ""));
    EXPECT_EQ("", HostOfVolume("cifs", "//"));
    EXPECT_EQ("", HostOfVolume("nfs", "["));
}

std::string URL(const std::string& inType, const std::string& inSource)
{
    Platform::Mount mount;
    mount.type = inType;
    mount.source = inSource;
    return Platform::URLOfVolume(mount);
}

TEST(VolumeURL, HasSchemeHostAndPath)
{
    EXPECT_EQ("nfs://nas/export/a", URL("nfs", "nas:/export/a"));
    EXPECT_EQ("nfs://nas/", URL("nfs4", "nas:/"));
    EXPECT_EQ("smb://nas/share/sub", URL("cifs", "//nas/share/sub"));
    EXPECT_EQ("smb://nas/share", URL("smb3", "//nas/share"));
    EXPECT_EQ("afp://nas/share", URL("fuse.afpfs", "//nas/share"));
    EXPECT_EQ("sftp://host/path", URL("fuse.sshfs", "host:/path"));
    EXPECT_EQ("https://example.org/dav", URL("davfs", "https://example.org/dav"));
    EXPECT_EQ("https://example.org/", URL("fuse.davfs2", "https://example.org"));
}

TEST(VolumeURL, LeavesOutUserPortAndQuery)
{
    EXPECT_EQ("sftp://host/path", URL("fuse.sshfs", "user@host:/path"));
    EXPECT_EQ("https://example.org/dav",
              URL("davfs", "https://user:word@example.org:8080/dav?a=b#c"));
    EXPECT_EQ("smb://nas/share", URL("cifs", "//user@nas:445/share"));
}

TEST(VolumeURL, KeepsTheBracketsOfAnAddressWithColons)
{
    EXPECT_EQ("nfs://[fe80::1]/export", URL("nfs4", "[fe80::1]:/export"));
    EXPECT_EQ("smb://[fe80::1]/share", URL("smb3", "//[fe80::1]/share"));
    EXPECT_EQ("sftp://[::1]/path", URL("fuse.sshfs", "user@[::1]:/path"));
    EXPECT_EQ("nfs://[fe80::1%25eth0]/export", URL("nfs", "[fe80::1%eth0]:/export"));
}

TEST(VolumeURL, APathBelowTheHomeOfAUserIsNoAbsoluteOne)
{
    EXPECT_EQ("sftp://host/~/dir", URL("fuse.sshfs", "host:dir"));
    EXPECT_EQ("sftp://host/~/", URL("fuse.sshfs", "host:"));
}

TEST(VolumeURL, EncodesWhatAnAddressCannotHold)
{
    EXPECT_EQ("nfs://nas/a%20b/%C3%A4%25%5B%3F%23", URL("nfs", "nas:/a b/\xC3\xA4%[?#"));
    EXPECT_EQ("https://example.org/a%20b%20c", URL("davfs", "https://example.org/a b%20c"));
}

TEST(VolumeURL, IsEmptyForThisMachineAndForUnknownKinds)
{
    EXPECT_EQ("", URL("ext4", "/dev/sda1"));
    EXPECT_EQ("", URL("tmpfs", "tmpfs"));
    EXPECT_EQ("", URL("ceph", "mon1:6789,mon2:6789:/"));
    EXPECT_EQ("", URL("cifs", "//"));
    EXPECT_EQ("", URL("nfs", "["));
    EXPECT_EQ("", URL("", ""));
}

} // namespace
