// Raw data on the two data endpoints: the simulated firmware loops what arrives on data-OUT back to data-IN.

#include "CyUsb/CyUsbSystem.h"
#include "Fx3ChannelFixture.h"

using namespace ZandrelTest;

// Each test sends on data-OUT and reads the same number of bytes back on data-IN, or receives from
// an empty loop. A successful send has to be received before the next pair, because leftover bytes
// would come back first.
class Fx3DataTransfers : public Fx3ChannelTest
{
protected:
    // The event belongs to the caller, who closes it after the finish call. Value-initialisation
    // zeroes the other fields before OverlappedStart sees them.
    OVERLAPPED overlappedWithEvent()
    {
        OVERLAPPED overlapped{};
        overlapped.hEvent = CyUsb::createEvent(false, false);
        return overlapped;
    }
};

TEST_F(Fx3DataTransfers, BulkSendComesBackOnBulkReceive)
{
    Bytes data = pattern(1000, 0x31);
    EXPECT_EQ(channel->BulkSend(data.data(), 1000), ZANDREL_SUCCESS);
    // The 0xEE fill makes a receive that reports success without writing fail the comparison
    // below.
    Bytes received(1000, 0xEE);
    EXPECT_EQ(channel->BulkReceive(received.data(), 1000), ZANDREL_SUCCESS);
    EXPECT_EQ(received, data);
}

TEST_F(Fx3DataTransfers, StalledDataPipeFailsOneTransferOnly)
{
    for (const std::uint8_t endpoint : {Simulator::kFx3DataOutEndpoint, Simulator::kFx3DataInEndpoint})
    {
        // The unary plus promotes the 8-bit endpoint to int, so the trace prints a number and not
        // a character.
        SCOPED_TRACE(+endpoint);
        const bool towardsDevice = endpoint == Simulator::kFx3DataOutEndpoint;
        // The last field limits the stall to one transfer, so whatever follows on the same pipe
        // must work again.
        fx3->injectTransferFault({endpoint, Simulator::EFx3TransferFault::Stall, 1});
        const Bytes first = pattern(1000, 0x51);
        Bytes received(1000, 0xEE);
        if (towardsDevice)
            EXPECT_EQ(channel->BulkSend(first.data(), 1000), ZANDREL_ERROR_TRANSFER_TO_DEVICE);
        else
        {
            // The fault waits on data-IN only, so this send must succeed; without looped data the
            // receive would fail for another reason.
            ASSERT_EQ(channel->BulkSend(first.data(), 1000), ZANDREL_SUCCESS);
            EXPECT_EQ(channel->BulkReceive(received.data(), 1000), ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
            // Nothing of the caller's data is lost: the next receive gets it.
            ASSERT_EQ(channel->BulkReceive(received.data(), 1000), ZANDREL_SUCCESS);
            EXPECT_EQ(received, first);
        }
        // A new seed per round ties each receive to its own send. Bytes left from the stalled
        // send, or from the round before, would show as a mismatch.
        for (std::uint8_t later = 1; later <= 5; ++later)
        {
            const Bytes data = pattern(1000, later);
            ASSERT_EQ(channel->BulkSend(data.data(), 1000), ZANDREL_SUCCESS);
            ASSERT_EQ(channel->BulkReceive(received.data(), 1000), ZANDREL_SUCCESS);
            EXPECT_EQ(received, data);
        }
    }
}

TEST_F(Fx3DataTransfers, OverlappedReceiveOfDataAlreadyThereCompletesWithoutWaiting)
{
    Bytes data = pattern(800, 0x42);
    OVERLAPPED send = overlappedWithEvent();
    std::uint8_t* sendContext = nullptr;
    ASSERT_EQ(channel->OverlappedStart(true, data.data(), 800, &send, &sendContext), ZANDREL_SUCCESS);
    EXPECT_EQ(channel->OverlappedWait(true, &send, 1000), ZANDREL_SUCCESS);
    int sent = 0;
    EXPECT_EQ(channel->OverlappedFinish(true, &send, data.data(), sendContext, &sent), ZANDREL_SUCCESS);
    EXPECT_EQ(sent, 800);

    Bytes received(800, 0);
    OVERLAPPED receive = overlappedWithEvent();
    std::uint8_t* receiveContext = nullptr;
    ASSERT_EQ(channel->OverlappedStart(false, received.data(), 800, &receive, &receiveContext),
              ZANDREL_SUCCESS);
    // Reset after the start call, so that the total covers the wait alone.
    Os::resetSleepTotal();
    EXPECT_EQ(channel->OverlappedWait(false, &receive, 5000), ZANDREL_SUCCESS);
    // Success alone would not show a wait that slept through its full 5000 ms.
    EXPECT_LT(Os::totalSlept(), std::chrono::milliseconds(5000));
    int count = 0;
    EXPECT_EQ(channel->OverlappedFinish(false, &receive, received.data(), receiveContext, &count),
              ZANDREL_SUCCESS);
    EXPECT_EQ(count, 800);
    EXPECT_EQ(received, data);
    CyUsb::closeEvent(send.hEvent);
    CyUsb::closeEvent(receive.hEvent);
}

TEST_F(Fx3DataTransfers, OverlappedReceiveWithNothingToReceiveTimesOut)
{
    CLogCapture log;
    Bytes received(64, 0);
    OVERLAPPED receive = overlappedWithEvent();
    std::uint8_t* context = nullptr;
    ASSERT_EQ(channel->OverlappedStart(false, received.data(), 64, &receive, &context), ZANDREL_SUCCESS);
    EXPECT_EQ(channel->OverlappedWait(false, &receive, 100), ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    // A timeout returns the same code as a failed transfer; only the log tells them apart.
    EXPECT_TRUE(log.contains("Timeout during overlapped receive transfer (NT_STATUS = "));
    EXPECT_TRUE(log.contains("OffsetHigh   = 0"));
    // The start value -1 shows that a failed finish leaves the count alone.
    int count = -1;
    EXPECT_EQ(channel->OverlappedFinish(false, &receive, received.data(), context, &count),
              ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    EXPECT_EQ(count, -1);
    CyUsb::closeEvent(receive.hEvent);
}

TEST_F(Fx3DataTransfers, BulkReceiveWithNothingToReceiveFails)
{
    CLogCapture log;
    Bytes received(16, 0);
    EXPECT_EQ(channel->BulkReceive(received.data(), 16), ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    EXPECT_TRUE(log.contains("Error during bulk receive transfer - received 0 of 16 bytes"));
}
